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

  // The values of the grid the form describes, as the server takes them.
  function gridValues() {
    return {
      departure: $('departure').value,
      destination: $('destination').value,
      nrev: $('nrev').value.trim(),
      launch: range('launch'),
      arrival: range('arrival'),
      exact: $('exact').checked ? '1' : '0',
    };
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
    $('departure').value = '3';
    $('destination').value = '4';
    // The ephemeris of every grid and report, chosen when the server was
    // started.
    $('time-scale').textContent = s.time_scale;
    $('ephemeris').textContent = s.ephemeris.line + (s.ephemeris.file ? ' (' + s.ephemeris.file + ')' : '') +
      ', for every grid and report of this server (zelk serve --ephemeris).';
    $('limits').textContent = 'This server computes grids of up to ' + s.limits.max_cells + ' cells, ' +
      s.limits.max_scans + ' at a time, each for at most ' + s.limits.time_limit_s + ' s.';
  }

  async function compute(event) {
    event.preventDefault();
    showMessage($('message'), '');
    $('status').textContent = '';
    let started;
    try {
      started = await post('/api/scan', gridValues());
    } catch (e) {
      showMessage($('message'), e.message);
      return;
    }
    scanId = started.id;
    const id = started.id;
    busy(true);
    $('progress').max = started.total;
    $('progress').value = 0;
    for (;;) {
      let s;
      try {
        s = await call('/api/scan/' + id);
      } catch (e) {
        showMessage($('message'), e.message);
        break;
      }
      $('progress').value = s.done;
      $('status').textContent = s.done + ' of ' + s.total + ' cells';
      if (s.state === 'running') {
        await new Promise((r) => setTimeout(r, 150));
        continue;
      }
      if (s.state === 'done') {
        $('status').textContent = s.total + ' cells in ' + s.seconds.toFixed(2) + ' s';
        await draw(id);
      } else if (s.state === 'cancelled') {
        $('status').textContent = 'Cancelled.';
      } else {
        showMessage($('message'), s.message);
        $('status').textContent = '';
      }
      break;
    }
    if (scanId === id) busy(false);
  }

  async function draw(id) {
    // The downloads first: a grid too large to draw still has its table.
    $('download-csv').href = '/api/scan/' + id + '/csv';
    $('download-png').href = '/api/scan/' + id + '/png';
    $('download-html').href = '/api/scan/' + id + '/html';
    $('downloads').hidden = false;
    $('cell').hidden = true;
    let doc;
    try {
      doc = await call('/api/scan/' + id + '/grid');
    } catch (e) {
      showMessage($('message'), e.message);
      return;
    }
    view = ZelkPorkchop.show($('zelk-porkchop'), doc, {
      objective: () => parseInt($('objective').value, 10),
      onPin: (cell) => report(doc, cell),
    });
    await view.drawn;
  }

  // The full report of the clicked cell: the date search from it, or the
  // evaluation of its own transfer type.
  async function report(doc, cell) {
    const v = cell.values;
    const objective = parseInt($('objective').value, 10);
    const section = $('cell');
    section.hidden = false;
    showMessage($('cell-message'), '');
    if (v.transfer_type === '') {
      showMessage($('cell-message'), 'No transfer at ' + v.launch_utc + ' to ' + v.arrival_utc + '.');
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
      view.markOptimum({launch_jd: result.final.launch.jd, arrival_jd: result.final.arrival.jd,
        label: 'Date search optimum (IOPT ' + objective + '), launch C3 ' + result.launch.c3_km2_s2.toFixed(3)});
    }
  }

  form.addEventListener('submit', compute);
  $('cancel').addEventListener('click', () => {
    if (scanId) post('/api/scan/' + scanId + '/cancel', {}).catch((e) => showMessage($('message'), e.message));
  });
  $('objective').addEventListener('change', () => { if (view) view.refreshCommand(); });
  setup().then(() => { document.body.dataset.ready = 'true'; },
    (e) => showMessage($('message'), 'The server did not answer: ' + e.message));
})();
