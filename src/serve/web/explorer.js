// The page of `zelk serve`: the grid form, the scan's progress and cancel
// button, the interactive plot (porkchop.js), and for a clicked cell the
// full report and the JSON document from the server.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const form = $('grid-form');
  let scanId = null;
  let view = null;  // the drawn porkchop
  let cellRequest = 0;  // the latest cell request; older answers are dropped
  let jsonUrl = null;
  let dataFile = 'grid.dat';  // the data file of a grid's command line, as the server names it

  function showMessage(box, text) {
    box.textContent = text || '';
    box.hidden = !text;
  }

  // The server's answer as JSON, or an Error with the server's message.
  async function call(url, init) {
    const res = await fetch(url, Object.assign({credentials: 'same-origin'}, init || {}));
    let body = null;
    try {
      body = await res.json();
    } catch (e) {
      body = null;
    }
    if (!res.ok) {
      const err = new Error(body && body.error ? body.error : 'the server answered HTTP ' + res.status);
      err.status = res.status;
      throw err;
    }
    return body;
  }

  function post(url, values) {
    return call(url, {method: 'POST', body: new URLSearchParams(values),
      headers: {'Content-Type': 'application/x-www-form-urlencoded'}});
  }

  function range(prefix) {
    return $(prefix + '-start').value.trim() + ':' + $(prefix + '-end').value.trim() + ':' +
      $(prefix + '-step').value.trim();
  }

  // The values of the grid the form describes, as the server takes them:
  // the atlas's only where they are given.
  function gridValues() {
    const v = {
      departure: $('departure').value,
      destination: $('destination').value,
      launch: range('launch'),
      arrival: range('arrival'),
      exact: $('exact').checked ? '1' : '0',
      revs: $('revs').value.trim(),
      objective: $('objective').value,
    };
    const given = (id) => $(id).value.trim();
    for (const [name, id] of [['max_c3', 'max-c3'], ['max_arrival_vinf', 'max-arrival-vinf'], ['ridge', 'ridge']]) {
      if (given(id) !== '') v[name] = given(id);
    }
    for (const name of ['dla', 'tof']) {
      if (given(name + '-min') !== '' || given(name + '-max') !== '') {
        v[name] = given(name + '-min') + ':' + given(name + '-max');
      }
    }
    return v;
  }

  // The IOPT of a click: the date search by the objective, or the single
  // evaluation of the cell's transfer.
  function clickIopt() {
    if ($('click').value === 'evaluate') return 4;
    return {launch: 1, arrival: 2, total: 3}[$('objective').value];
  }

  // The command line that writes the same files as the downloads: a data
  // file of the bodies (its dates are not used: the ranges are given), then
  // zelk porkchop with the values the server took.
  function gridCommand(values, doc) {
    const P = ZelkPorkchop;
    const word = P.shellWord;
    const group = '&INPUTS IP=' + values.departure + ',' + values.destination + ', LDATE=' +
      P.dateFields(doc.launch.utc[0]) + ', ADATE=' + P.dateFields(doc.arrival.utc[0]) + ', NREV=0, IOPT=' +
      {launch: 1, arrival: 2, total: 3}[values.objective] + ' &END';
    const words = [P.program(doc), 'porkchop', dataFile];
    const option = doc.ephemeris && doc.ephemeris.option;
    if (option) words.push('--ephemeris', word(option));
    words.push('--launch', word(values.launch), '--arrival', word(values.arrival));
    if (values.exact === '1') words.push('--exact');
    if (values.revs !== '' && values.revs !== '0') words.push('--revs', word(values.revs));
    for (const [name, flag] of [['max_c3', '--max-c3'], ['dla', '--dla'], ['max_arrival_vinf', '--max-arrival-vinf'],
      ['tof', '--tof'], ['ridge', '--ridge']]) {
      if (values[name] !== undefined) words.push(flag, word(values[name]));
    }
    if (values.objective !== 'launch') words.push('--objective', values.objective);
    words.push('--csv', 'porkchop.csv', '--period', 'period.csv', '--json', 'summary.json');
    return "echo '" + group + "' > " + dataFile + ' && ' + words.join(' ');
  }

  function busy(on) {
    $('compute').disabled = on;
    $('cancel').disabled = !on;
    $('progress').hidden = !on;
  }

  async function setup() {
    const s = await call('/api/setup');
    for (const id of ['departure', 'destination']) {
      const select = $(id);
      for (const b of s.bodies) {
        const o = document.createElement('option');
        o.value = String(b.number);
        o.textContent = b.number + ' ' + b.name + (b.available ? '' : ' (not in the ephemeris)');
        o.disabled = !b.available;
        select.appendChild(o);
      }
    }
    dataFile = s.grid_data_file;
    $('departure').value = '3';
    $('destination').value = '4';
    // The ephemeris of every grid and report, chosen when the server was
    // started.
    $('time-scale').textContent = s.time_scale;
    $('ephemeris').textContent = s.ephemeris.line + (s.ephemeris.file ? ' (' + s.ephemeris.file + ')' : '') +
      ', for every grid and report of this server (zelk serve --ephemeris).';
    $('limits').textContent = 'This server computes grids of up to ' + s.limits.max_cells +
      ' cells (each layer of an atlas counted), ' +
      s.limits.max_scans + ' at a time, each for at most ' + s.limits.time_limit_s + ' s.';
  }

  // The scan's progress until it ends: polls the server, draws a finished
  // grid.
  async function follow(id, values) {
    for (;;) {
      const s = await call('/api/scan/' + id);
      $('progress').value = s.done;
      $('status').textContent = s.done + ' of ' + s.total + ' cells';
      if (s.state === 'running') {
        await new Promise((r) => setTimeout(r, 150));
        continue;
      }
      if (s.state === 'done') {
        $('status').textContent = s.total + ' cells in ' + s.seconds.toFixed(2) + ' s; drawing…';
        await draw(id, values);
        $('status').textContent = s.total + ' cells in ' + s.seconds.toFixed(2) + ' s';
      } else if (s.state === 'cancelled') {
        $('status').textContent = 'Cancelled.';
      } else {
        showMessage($('message'), s.message);
        $('status').textContent = 'The scan failed.';
      }
      return;
    }
  }

  // The form's grid: the scan started, followed and drawn. Whatever fails
  // on the way (the server, the network, the drawing), the message says so
  // and the buttons come back.
  async function compute(event) {
    event.preventDefault();
    showMessage($('message'), '');
    $('status').textContent = '';
    const values = gridValues();
    let id = null;
    try {
      const started = await post('/api/scan', values);
      id = scanId = started.id;
      busy(true);
      $('progress').max = started.total;
      $('progress').value = 0;
      await follow(id, values);
    } catch (e) {
      showMessage($('message'), e && e.message ? e.message : String(e));
      $('status').textContent = 'Stopped: ' + (e && e.message ? e.message : String(e));
    } finally {
      if (id === null || scanId === id) busy(false);
    }
  }

  async function draw(id, values) {
    // The downloads first: a grid too large to draw still has its table.
    for (const what of ['csv', 'png', 'html', 'period', 'summary']) {
      $('download-' + what).href = '/api/scan/' + id + '/' + what;
    }
    $('downloads').hidden = false;
    $('grid-command').textContent = '';
    $('cell').hidden = true;
    const doc = await ZelkPorkchop.decode(await call('/api/scan/' + id + '/grid'));
    $('grid-command').textContent = gridCommand(values, doc);
    view = ZelkPorkchop.show($('zelk-porkchop'), doc, {
      objective: clickIopt,
      onPin: (cell) => report(doc, cell),
    });
    await view.drawn;
  }

  // The full report of the clicked cell: the date search from it, or the
  // evaluation of its own transfer type.
  async function report(doc, cell) {
    const v = cell.values;
    const objective = clickIopt();
    const section = $('cell');
    section.hidden = false;
    showMessage($('cell-message'), '');
    // No report of a cell without a transfer, nor of one that the search's
    // NREV for its layer does not fly (the other solution of its
    // revolutions).
    const none = v.transfer_type === '' ? 'No transfer at ' + v.launch_utc + ' to ' + v.arrival_utc + '.'
      : !cell.reachable && objective === 4
        ? 'A data file with NREV = ' + cell.layer.nrev + ' evaluates the other solution of ' + cell.layer.revs +
          (cell.layer.revs === 1 ? ' revolution' : ' revolutions') + ' (branch 1) at ' + v.launch_utc + ' to ' +
          v.arrival_utc + ', not this cell\'s branch 2: there is no report of it; the table holds its numbers.'
        : null;
    if (none) {
      showMessage($('cell-message'), none);
      $('report').textContent = '';
      $('json').textContent = '';
      $('download-json').hidden = true;
      return;
    }
    $('cell-title').textContent = (objective === 4 ? 'The transfer of the cell ' : 'The date search from the cell ') +
      v.launch_utc + ' to ' + v.arrival_utc;
    $('report').textContent = 'Computing…';
    $('json').textContent = '';
    const mine = ++cellRequest;
    let answer;
    try {
      answer = await post('/api/cell', {
        departure: String(doc.bodies[0]), destination: String(doc.bodies[1]), nrev: String(cell.layer.nrev),
        launch: v.launch_utc, arrival: v.arrival_utc, objective: String(objective), type: v.transfer_type,
      });
    } catch (e) {
      if (mine !== cellRequest) return;
      $('report').textContent = '';
      showMessage($('cell-message'), e.message);
      return;
    }
    if (mine !== cellRequest) return;
    $('report').textContent = answer.report;
    $('json').textContent = answer.json;
    if (jsonUrl) URL.revokeObjectURL(jsonUrl);
    jsonUrl = URL.createObjectURL(new Blob([answer.json], {type: 'application/json'}));
    $('download-json').href = jsonUrl;
    $('download-json').hidden = false;
    if (objective !== 4) {
      const result = JSON.parse(answer.json);
      view.markOptimum({launch_jd: result.final.launch.jd, arrival_jd: result.final.arrival.jd, nrev: cell.layer.nrev,
        label: 'Date search optimum (IOPT ' + objective + '), launch C3 ' + result.launch.c3_km2_s2.toFixed(3)});
    }
  }

  form.addEventListener('submit', compute);
  $('cancel').addEventListener('click', () => {
    if (scanId) post('/api/scan/' + scanId + '/cancel', {}).catch((e) => showMessage($('message'), e.message));
  });
  for (const id of ['objective', 'click']) $(id).addEventListener('change', () => { if (view) view.refreshCommand(); });
  setup().then(() => { document.body.dataset.ready = 'true'; },
    (e) => showMessage($('message'), 'The server did not answer: ' + e.message));
})();
