// The interactive porkchop plot, shared by the HTML file of
// `zelk porkchop --html` and the page of `zelk serve`: contours of launch C3
// and arrival V-infinity drawn by plotly.js, lines of constant time of
// flight, the least-C3 cell and the date-search optimum, a read-out of every
// CSV field of the cell under the pointer, a pinned cell with the command
// line that prints its full report, and what the cells were computed with.
// An atlas adds a layer selector, the envelope (each cell from its best
// layer, the boundaries between the layers' regions and their names), the
// infeasible cells shaded, the 180-degree ridge masked and the launch
// period.
//
// ZelkPorkchop.show(element, doc, options) draws a grid document (see
// src/driver/porkchop_html.hpp) into element. options:
//   objective()  the IOPT of the pinned cell's command line (default 4, the
//                single evaluation of the cell's transfer type)
//   onPin(cell)  called with the pinned cell: {i, j, layer, values,
//                reachable}: layer the cell's own layer ({name, nrev, revs,
//                branch}; for the envelope, the layer the cell is drawn
//                from), values the CSV text of every column, reachable
//                false where a data file with the layer's NREV evaluates
//                the other solution of its revolutions
// It returns {pin(i, j), markOptimum(mark), refreshCommand()}.
(function (global) {
  'use strict';

  const JD_UNIX = 2440587.5;  // Julian date of 1970-01-01T00:00:00 UTC
  const COLOUR = {
    c3: '#0046c8',
    vinf: '#c81e1e',
    tof: '#5a5a5a',
    least: '#009628',
    optimum: '#aa00aa',
    infeasible: 'rgba(110, 110, 110, 0.3)',
    ridge: 'rgba(250, 190, 80, 0.55)',
    boundary: '#141414',
    period: '#111',
  };

  // The text std::to_chars writes for a double, as the CSV has it: the
  // shortest digits that read back as the same double, in fixed or exponent
  // form, whichever is shorter (fixed on a tie), the exponent with a sign
  // and at least two digits ("1e+06", "2.5e-07").
  function shortest(x) {
    if (x === null || x === undefined) return '';
    if (Number.isNaN(x)) return 'nan';
    if (!Number.isFinite(x)) return x < 0 ? '-inf' : 'inf';
    if (x === 0) return Object.is(x, -0) ? '-0' : '0';
    const sign = x < 0 ? '-' : '';
    const [mantissa, expText] = Math.abs(x).toExponential().split('e');
    const digits = mantissa.replace('.', '');
    const exp = parseInt(expText, 10);
    const scientific = mantissa + 'e' + (exp < 0 ? '-' : '+') + (Math.abs(exp) < 10 ? '0' : '') + Math.abs(exp);
    let fixed;
    // A whole number is written with all its digits, exactly (shortest
    // digits padded with zeros would be as long but farther from the value).
    if (exp >= digits.length - 1) fixed = BigInt(Math.abs(x)).toString();
    else if (exp >= 0) fixed = digits.slice(0, exp + 1) + '.' + digits.slice(exp + 1);
    else fixed = '0.' + '0'.repeat(-exp - 1) + digits;
    return sign + (scientific.length < fixed.length ? scientific : fixed);
  }

  // A round step near raw: 1, 2, 2.5 or 5 times a power of ten.
  function niceStep(raw) {
    if (!(raw > 0) || !Number.isFinite(raw)) return 1;
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    const f = raw / p;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10) * p;
  }

  // About `count` round contour levels from the least value up to the
  // `upper` quantile, the interesting part of a porkchop (the PNG's levels),
  // or up to `cap` (a constraint's) where one is given.
  function levels(values, upper, count, cap) {
    const v = values.filter(Number.isFinite).sort((a, b) => a - b);
    if (v.length === 0) return null;
    const lo = v[0];
    let hi = v[Math.floor(upper * (v.length - 1))];
    if (cap !== null && cap !== undefined && cap > lo) hi = cap;
    const size = niceStep((hi - lo) / count);
    const start = Math.floor(lo / size + 1) * size;
    const n = Math.max(0, Math.floor((hi + 0.5 * size - start) / size + 1e-9));
    return {start: start, end: start + n * size, size: size};
  }

  const toMs = (jd) => (jd - JD_UNIX) * 86400000;

  // Calendar fields of a data file's date (month, day, year, h, m, s) from
  // "YYYY-MM-DDTHH:MM:SS".
  function dateFields(utc) {
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(utc);
    if (!m) return null;
    const n = m.slice(1).map((s) => parseInt(s, 10));
    return [n[1], n[2], n[0], n[3], n[4], n[5]].join(',');
  }

  // A word for a POSIX shell: as it is when it holds nothing the shell
  // treats specially, else in single quotes.
  function shellWord(text) {
    if (/^[A-Za-z0-9_.,\/:+=@%-]+$/.test(text)) return text;
    return "'" + text.replace(/'/g, "'\\''") + "'";
  }

  // The shell command that writes a data file for the cell and prints its
  // full report: IOPT 4 evaluates the cell's own transfer type, IOPT 1 to 3
  // start the date search from the cell; NREV that of the cell's layer; the
  // ephemeris of the grid, when it is not the built-in one.
  function commandLine(doc, layer, values, iopt) {
    const ld = dateFields(values.launch_utc);
    const ad = dateFields(values.arrival_utc);
    if (!ld || !ad) return '';
    const group = '&INPUTS IP=' + doc.bodies[0] + ',' + doc.bodies[1] + ', LDATE=' + ld + ', ADATE=' + ad +
      ', NREV=' + layer.nrev + ', IOPT=' + iopt + ' &END';
    const option = doc.ephemeris && doc.ephemeris.option;
    const ephemeris = option ? ' --ephemeris ' + shellWord(option) : '';
    const type = iopt === 4 ? ' --type ' + values.transfer_type : '';
    return "echo '" + group + "' > cell.dat && zelk --batch" + ephemeris + type + ' cell.dat';
  }

  // What the cells were computed with, in words: the ephemeris (its line,
  // file, coverage and frame), the time scale of the dates and what the
  // ephemeris is read at, and the way to the cells.
  function provenance(doc) {
    const e = doc.ephemeris;
    if (!e) return '';
    const day = (d) => (d.tdb ? d.tdb.slice(0, 10) : 'JD ' + d.jd);
    const parts = [e.line.replace(/, dates UTC, read at TDB$/, '') + '.'];
    if (e.file) parts.push('File ' + e.file + '.');
    parts.push('Coverage ' + day(e.coverage.first) + ' to ' + day(e.coverage.last) + ' (TDB).');
    parts.push('Frame: ' + e.frame + '.');
    parts.push('Dates as ' + (doc.time_scale || 'UTC') +
      (e.time_argument ? '; the ephemeris is read at ' + e.time_argument : '') + '.');
    if (doc.cells_by) {
      parts.push(doc.cells_by === 'date search' ? 'Cells: the date search\'s own evaluation (--exact).'
        : 'Cells: the grid engine.');
    }
    return parts.join(' ');
  }

  // The short name of a layer on the plot: "0 rev", "1 rev B2".
  function regionName(layer) {
    return layer.revs + ' rev' + (layer.revs > 0 && typeof layer.branch === 'number' ? ' B' + layer.branch : '');
  }

  // "1:2", as --layer names a layer ("1:*" for the search's own branch).
  function layerCode(layer) {
    return layer.revs + ':' + (typeof layer.branch === 'number' ? layer.branch : '*');
  }

  const OBJECTIVE_WORDS = {launch: 'least launch C3', arrival: 'least arrival V∞', total: 'least total V∞'};

  // The constraints of an atlas in words, as the command's summary gives
  // them.
  function constraintsText(k) {
    const out = [];
    if (k.max_c3_km2s2 !== null) out.push('launch C3 at most ' + shortest(k.max_c3_km2s2) + ' km²/s²');
    if (k.dla_j2000_deg) {
      out.push('launch declination (Earth equator of J2000) ' + shortest(k.dla_j2000_deg.min) + ' to ' +
        shortest(k.dla_j2000_deg.max) + '°');
    }
    if (k.max_arrival_vinf_kms !== null) {
      out.push('arrival V∞ at most ' + shortest(k.max_arrival_vinf_kms) + ' km/s');
    }
    if (k.tof_days) out.push('time of flight ' + shortest(k.tof_days.min) + ' to ' + shortest(k.tof_days.max) + ' days');
    return out.length ? out.join(', ') : 'none';
  }

  function element(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // The envelope of an atlas as a layer of its own: each cell's columns
  // from the layer `from` names there.
  function envelopeCells(doc, envelope) {
    const columns = Object.keys(doc.layers[0].cells);
    const from = envelope.from;
    const cells = {};
    for (const c of columns) {
      const out = new Array(from.length);
      for (let k = 0; k < from.length; ++k) out[k] = from[k] >= 0 ? doc.layers[from[k]].cells[c][k] : null;
      cells[c] = out;
    }
    envelope.cells = cells;
  }

  function show(root, doc, options) {
    options = options || {};
    const objective = options.objective || (() => 4);
    const columns = doc.csv_header.split(',');
    const atlas = doc.atlas || null;
    const n = doc.launch.jd.length;
    const m = doc.arrival.jd.length;
    const xs = doc.launch.jd.map(toMs);
    const ys = doc.arrival.jd.map(toMs);
    for (const l of doc.layers) if (l.envelope && !l.cells) envelopeCells(doc, l);
    const constrained = atlas !== null && doc.layers.some((l) => l.infeasible);
    let layerIndex = Math.min(Math.max(doc.shown || 0, 0), doc.layers.length - 1);
    let pinned = null;
    let optimum = doc.optimum
      ? {launch_jd: doc.optimum.launch_jd, arrival_jd: doc.optimum.arrival_jd,
        label: 'Date search optimum (IOPT ' + doc.optimum.iopt + '), launch C3 ' +
          doc.optimum.launch_c3_km2s2.toFixed(3)}
      : null;

    // The layer cell k of a shown layer is drawn from: itself, or for the
    // envelope the layer it names there (null where none has a transfer).
    function sourceOf(layer, k) {
      if (!layer.envelope) return layer;
      const l = layer.from[k];
      return l >= 0 ? doc.layers[l] : null;
    }
    const ridgeAt = (k) => atlas !== null && atlas.near_180[k] === 1;

    // The page: the plot with its layer selector, and beside it the table of
    // the cell under the pointer and the pinned cell.
    root.textContent = '';
    root.classList.add('zelk-porkchop');
    const plotColumn = root.appendChild(element('div', {class: 'zelk-plot-column'}));
    const layerBox = plotColumn.appendChild(element('label', {class: 'zelk-layer'}, 'Layer '));
    const layerSelect = layerBox.appendChild(element('select', {id: 'zelk-layer'}));
    // The envelope first, then the layers in order.
    const order = doc.layers.map((l, k) => k).sort((a, b) => (doc.layers[b].envelope ? 1 : 0) -
      (doc.layers[a].envelope ? 1 : 0));
    for (const k of order) layerSelect.appendChild(element('option', {value: String(k)}, doc.layers[k].name));
    layerSelect.value = String(layerIndex);
    layerBox.hidden = doc.layers.length < 2;
    plotColumn.appendChild(element('p', {id: 'zelk-ephemeris', class: 'zelk-ephemeris'}, provenance(doc)));
    const plot = plotColumn.appendChild(element('div', {id: 'zelk-plot', class: 'zelk-plot'}));
    if (atlas) plotColumn.appendChild(summarySection());
    const side = root.appendChild(element('aside', {class: 'zelk-side'}));
    const table = side.appendChild(element('table', {id: 'zelk-cells'}));
    const head = table.appendChild(element('thead')).appendChild(element('tr'));
    ['Column', 'Under the pointer', 'Pinned'].forEach((t) => head.appendChild(element('th', {}, t)));
    const body = table.appendChild(element('tbody'));
    const hoverCells = {};
    const pinnedCells = {};
    for (const c of columns) {
      const row = body.appendChild(element('tr', {'data-field': c}));
      row.appendChild(element('th', {}, c));
      hoverCells[c] = row.appendChild(element('td', {class: 'zelk-hover'}));
      pinnedCells[c] = row.appendChild(element('td', {class: 'zelk-pinned'}));
    }
    const pinBox = side.appendChild(element('section', {id: 'zelk-pin'}));
    pinBox.appendChild(element('h2', {}, 'Pinned cell'));
    const pinNote = pinBox.appendChild(element('p', {id: 'zelk-pin-note'},
      'Click a cell to pin it; the command below prints its full report.'));
    const command = pinBox.appendChild(element('pre', {id: 'zelk-command', class: 'zelk-command'}));
    const copy = pinBox.appendChild(element('button', {id: 'zelk-copy', type: 'button'}, 'Copy command'));
    copy.disabled = true;
    copy.addEventListener('click', () => {
      const text = command.textContent;
      if (navigator.clipboard && global.isSecureContext) {
        navigator.clipboard.writeText(text).then(() => { copy.textContent = 'Copied'; }, () => selectCommand());
      } else {
        selectCommand();
      }
    });
    function selectCommand() {
      const range = document.createRange();
      range.selectNodeContents(command);
      const sel = global.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      copy.textContent = 'Selected: press Ctrl+C';
    }

    // The atlas's best cells per layer and overall and its launch period,
    // as the command's summary gives them.
    function summarySection() {
      const box = element('section', {id: 'zelk-summary', class: 'zelk-summary'});
      const lp = atlas.launch_period;
      const c3Of = (layer, i, j) => {
        const v = doc.layers[layer].cells.launch_vinf_kms[i * m + j];
        return (v * v).toFixed(3);
      };
      const dates = (i, j) => 'launch ' + doc.launch.utc[i] + ', arrival ' + doc.arrival.utc[j] + ', ' +
        (doc.arrival.jd[j] - doc.launch.jd[i]).toFixed(1) + ' days';
      const line = (id, text) => box.appendChild(element('p', {id: id}, text));
      box.appendChild(element('h2', {}, 'Layers, best cells and the launch period'));
      line('zelk-constraints', 'Constraints: ' + constraintsText(atlas.constraints) + '. Cells within ' +
        shortest(atlas.ridge_deg) + '° of a 180° transfer angle are masked.');
      const t = box.appendChild(element('table', {id: 'zelk-layers'}));
      const h = t.appendChild(element('thead')).appendChild(element('tr'));
      ['Layer', 'Cells with a transfer', 'Feasible', 'Least feasible launch C3, km²/s²'].forEach(
        (x) => h.appendChild(element('th', {}, x)));
      const tb = t.appendChild(element('tbody'));
      doc.layers.forEach((l, k) => {
        if (l.envelope) return;
        const r = tb.appendChild(element('tr', {'data-layer': layerCode(l)}));
        r.appendChild(element('td', {}, l.name));
        r.appendChild(element('td', {}, String(l.solved)));
        r.appendChild(element('td', {}, String(l.feasible)));
        r.appendChild(element('td', {}, l.least_c3
          ? c3Of(k, l.least_c3.i, l.least_c3.j) + ': ' + dates(l.least_c3.i, l.least_c3.j) : ''));
      });
      const least = atlas.least_c3;
      line('zelk-least', least
        ? 'Least feasible launch C3 ' + c3Of(least.layer, least.i, least.j) + ' km²/s² (layer ' +
          layerCode(doc.layers[least.layer]) + '): ' + dates(least.i, least.j)
        : 'No cell is feasible');
      const words = OBJECTIVE_WORDS[atlas.objective];
      if (atlas.objective !== 'launch' && atlas.best) {
        const b = atlas.best;
        const value = doc.layers[b.layer].cells[atlas.objective === 'arrival' ? 'arrival_vinf_kms'
          : 'total_vinf_kms'][b.i * m + b.j];
        line('zelk-best', 'Best feasible cell by ' + words + ', ' + value.toFixed(4) + ' km/s, launch C3 ' +
          c3Of(b.layer, b.i, b.j) + ' km²/s² (layer ' + layerCode(doc.layers[b.layer]) + '): ' + dates(b.i, b.j));
      }
      if (lp.first === null) {
        line('zelk-period', 'Launch period (' + words + '): no launch date has a feasible cell');
      } else {
        line('zelk-period', 'Launch period (' + words + '): first feasible launch ' + doc.launch.utc[lp.first] +
          ', last ' + doc.launch.utc[lp.last]);
        line('zelk-run', 'Longest run of feasible launch dates: ' + doc.launch.utc[lp.run_first] + ' to ' +
          doc.launch.utc[lp.run_last] + ', ' + lp.run_dates + ' launch dates, ' + shortest(lp.run_days) +
          ' days, largest launch C3 ' + lp.run_max_c3_km2s2.toFixed(3) + ' km²/s²');
      }
      return box;
    }

    // Every CSV column of cell (i, j) as the CSV writes it: for an atlas the
    // row of the shown layer (for the envelope, of the layer drawn there).
    function cellValues(i, j) {
      const layer = doc.layers[layerIndex];
      const k = i * m + j;
      const c = layer.cells;
      const v = (name) => c[name][k];
      const square = (x) => (x === null ? null : x * x);
      const out = {
        launch_jd: shortest(doc.launch.jd[i]),
        launch_utc: doc.launch.utc[i],
        arrival_jd: shortest(doc.arrival.jd[j]),
        arrival_utc: doc.arrival.utc[j],
        tof_days: shortest(doc.arrival.jd[j] - doc.launch.jd[i]),
        launch_vinf_kms: shortest(v('launch_vinf_kms')),
        launch_c3_km2s2: shortest(square(v('launch_vinf_kms'))),
        launch_dla_b1950_deg: shortest(v('launch_dla_b1950_deg')),
        launch_rla_b1950_deg: shortest(v('launch_rla_b1950_deg')),
        launch_dla_j2000_deg: shortest(v('launch_dla_j2000_deg')),
        launch_rla_j2000_deg: shortest(v('launch_rla_j2000_deg')),
        arrival_vinf_kms: shortest(v('arrival_vinf_kms')),
        arrival_c3_km2s2: shortest(square(v('arrival_vinf_kms'))),
        total_vinf_kms: shortest(v('total_vinf_kms')),
        transfer_type: shortest(v('transfer_type')),
      };
      if (atlas) {
        const src = sourceOf(layer, k);
        const solved = src !== null && v('transfer_type') !== null;
        out.revs = solved ? String(src.revs) : '';
        out.branch = solved ? String(src.branches ? src.branches[k] : src.branch) : '';
        out.feasible = solved ? (src.infeasible && src.infeasible[k] ? '0' : '1') : '';
        out.near_180 = solved ? String(atlas.near_180[k]) : '';
      }
      return out;
    }

    function fillColumn(cells, values) {
      for (const c of columns) cells[c].textContent = values ? values[c] : '';
    }

    // The cell's own layer, and whether a data file with its NREV flies the
    // cell's transfer.
    function cellLayer(i, j) {
      const layer = doc.layers[layerIndex];
      const k = i * m + j;
      const src = sourceOf(layer, k) || layer;
      return {layer: {name: src.name, nrev: src.nrev, revs: src.revs, branch: src.branch},
        reachable: !src.reach || src.reach[k] === 1};
    }

    function refreshCommand() {
      if (!pinned) return;
      const values = cellValues(pinned.i, pinned.j);
      const {layer, reachable} = cellLayer(pinned.i, pinned.j);
      const iopt = objective();
      const solved = values.transfer_type !== '';
      const shown = solved && (reachable || iopt !== 4);
      command.textContent = shown ? commandLine(doc, layer, values, iopt) : '';
      copy.disabled = !shown;
      copy.textContent = 'Copy command';
      const where = 'Launch ' + values.launch_utc + ', arrival ' + values.arrival_utc + ', type ' +
        values.transfer_type + ' transfer' + (atlas ? ', layer ' + layer.name : '') + '.';
      // NREV = +k reaches the other solution here.
      const other = 'A data file with NREV = ' + layer.nrev + ' evaluates the other solution of ' + layer.revs +
        (layer.revs === 1 ? ' revolution' : ' revolutions') + ' (branch 1) at these dates';
      if (!solved) {
        pinNote.textContent = 'No transfer at ' + values.launch_utc + ' to ' + values.arrival_utc + '.';
      } else if (!reachable && iopt === 4) {
        pinNote.textContent = where + ' ' + other + ', so no command line prints this transfer\'s report; its ' +
          'numbers are those of the table.';
      } else if (!reachable) {
        pinNote.textContent = where + ' ' + other + ': the date search below starts from that one. The full report:';
      } else {
        pinNote.textContent = where + ' The full report:';
      }
      return values;
    }

    function pin(i, j) {
      pinned = {i: i, j: j};
      const values = cellValues(i, j);
      fillColumn(pinnedCells, values);
      refreshCommand();
      draw();
      if (options.onPin) options.onPin(Object.assign({i: i, j: j, values: values}, cellLayer(i, j)));
    }

    // z[j][i] for plotly from a value of cell k, null where keep(k) fails.
    function zGrid(keep, value) {
      const z = new Array(m);
      for (let j = 0; j < m; ++j) {
        const row = new Array(n);
        for (let i = 0; i < n; ++i) {
          const k = i * m + j;
          row[i] = keep(k) ? value(k) : null;
        }
        z[j] = row;
      }
      return z;
    }

    function contour(name, z, lv, colour, width) {
      return {
        type: 'contour', x: xs, y: ys, z: z, name: name, showscale: false, showlegend: false,
        autocontour: lv === null, contours: Object.assign({coloring: 'lines', showlabels: true,
          labelfont: {size: 10, color: colour}}, lv || {}),
        colorscale: [[0, colour], [1, colour]], line: {width: width, smoothing: 0},
        connectgaps: false, hoverongaps: true, hoverinfo: 'none', zelkGrid: true,
      };
    }

    // Lines of constant time of flight, arrival = launch + T, with labels.
    function tofTraces() {
      const x0 = doc.launch.jd[0], x1 = doc.launch.jd[n - 1];
      const y0 = doc.arrival.jd[0], y1 = doc.arrival.jd[m - 1];
      const tmin = Math.max(0, y0 - x1), tmax = y1 - x0;
      const step = niceStep((tmax - tmin) / 7);
      const lx = [], ly = [], tx = [], ty = [], tt = [];
      for (let T = Math.floor(tmin / step + 1) * step; T < tmax; T += step) {
        const a = Math.max(x0, y0 - T), b = Math.min(x1, y1 - T);
        if (!(b > a)) continue;
        lx.push(toMs(a), toMs(b), null);
        ly.push(toMs(a + T), toMs(b + T), null);
        const mid = a + 0.85 * (b - a);
        tx.push(toMs(mid));
        ty.push(toMs(mid + T));
        tt.push(Math.round(T) + ' d');
      }
      return [
        {type: 'scatter', mode: 'lines', x: lx, y: ly, name: 'Time of flight, days', hoverinfo: 'skip',
          line: {color: COLOUR.tof, width: 1, dash: 'dash'}},
        {type: 'scatter', mode: 'text', x: tx, y: ty, text: tt, showlegend: false, hoverinfo: 'skip',
          textfont: {color: COLOUR.tof, size: 10}},
      ];
    }

    // Legend entries for the two contour families.
    const legendLine = (name, colour, width) => ({
      type: 'scatter', mode: 'lines', x: [null], y: [null], name: name, hoverinfo: 'skip',
      line: {color: colour, width: width},
    });

    // A shading of the cells where `in(k)` holds, under the contours.
    function shading(name, colour, inside, extra) {
      const z = zGrid(inside, () => 1);
      return Object.assign({type: 'heatmap', x: xs, y: ys, z: z, colorscale: [[0, colour], [1, colour]],
        showscale: false, hoverinfo: 'skip', name: name, showlegend: true}, extra || {});
    }

    // The traces of a layer's cells, made once: a redraw that only moves a
    // marker hands plotly the same arrays, which it does not contour again.
    const layerTraces = {};
    const layerLabels = {};
    function gridTraces(layer) {
      const lv = layer.cells.launch_vinf_kms;
      const av = layer.cells.arrival_vinf_kms;
      if (!atlas) {
        const has = (k) => lv[k] !== null;
        const c3 = zGrid(has, (k) => lv[k] * lv[k]);
        const vinf = zGrid(has, (k) => av[k]);
        return infeasibleTraces(layer).concat([
          contour('Arrival V∞, km/s', vinf, levels(av, 0.5, 8), COLOUR.vinf, 1),
          contour('Launch C3, km²/s²', c3, levels(lv.map((x) => (x === null ? null : x * x)), 0.5, 10),
            COLOUR.c3, 1.6),
          legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6),
          legendLine('Arrival V∞, km/s', COLOUR.vinf, 1),
        ]).concat(tofTraces());
      }
      return atlasTraces(layer);
    }

    // A layer's `infeasible` (1 where a cell breaks a constraint, launch-major
    // like the cells) shades those cells under the contours.
    function infeasibleTraces(layer) {
      if (!layer.infeasible) return [];
      return [shading('Infeasible', COLOUR.infeasible, (k) => layer.infeasible[k] === 1 && !ridgeAt(k),
        {zelkInfeasible: true})];
    }

    // An atlas layer, or the envelope: the infeasible cells shaded, the
    // ridge masked (shaded and left out of the contours), the contours of
    // each layer over its own cells and one beyond, so that neighbouring
    // layers' lines meet, the boundaries between the layers' regions and
    // the regions' names.
    function atlasTraces(layer) {
      const total = n * m;
      const from = new Int16Array(total);
      const index = doc.layers.indexOf(layer);
      for (let k = 0; k < total; ++k) {
        if (layer.envelope) from[k] = layer.from[k];
        else from[k] = layer.cells.launch_vinf_kms[k] === null ? -1 : index;
      }
      const out = [];
      const infeasible = (k) => {
        const src = from[k] >= 0 ? doc.layers[from[k]] : null;
        return src !== null && src.infeasible && src.infeasible[k] === 1 && !ridgeAt(k);
      };
      if (constrained) out.push(shading('Infeasible', COLOUR.infeasible, infeasible, {zelkInfeasible: true}));
      let anyRidge = false;
      for (let k = 0; k < total && !anyRidge; ++k) anyRidge = ridgeAt(k) && from[k] >= 0;
      if (anyRidge) {
        out.push(shading('180° ± ' + shortest(atlas.ridge_deg) + '°, masked', COLOUR.ridge,
          (k) => ridgeAt(k) && from[k] >= 0, {zelkRidge: true}));
      }

      // The levels of the drawn cells off the ridge, up to the caps.
      const c3s = [], vinfs = [];
      const present = new Set();
      for (let k = 0; k < total; ++k) {
        if (from[k] < 0 || ridgeAt(k)) continue;
        const c = doc.layers[from[k]].cells;
        c3s.push(c.launch_vinf_kms[k] * c.launch_vinf_kms[k]);
        vinfs.push(c.arrival_vinf_kms[k]);
        present.add(from[k]);
      }
      const k3 = atlas.constraints;
      const c3Levels = levels(c3s, 0.5, 10, k3.max_c3_km2s2);
      const vinfLevels = levels(vinfs, 0.5, 8, k3.max_arrival_vinf_kms);
      const near = (k, l) => {
        if (from[k] === l) return true;
        const i = Math.floor(k / m), j = k % m;
        return (i > 0 && from[k - m] === l) || (i + 1 < n && from[k + m] === l) ||
          (j > 0 && from[k - 1] === l) || (j + 1 < m && from[k + 1] === l);
      };
      for (const l of [...present].sort((a, b) => a - b)) {
        const c = doc.layers[l].cells;
        const keep = (k) => c.launch_vinf_kms[k] !== null && !ridgeAt(k) && near(k, l);
        out.push(contour('Arrival V∞, km/s', zGrid(keep, (k) => c.arrival_vinf_kms[k]), vinfLevels, COLOUR.vinf, 1));
        out.push(contour('Launch C3, km²/s²', zGrid(keep, (k) => c.launch_vinf_kms[k] * c.launch_vinf_kms[k]),
          c3Levels, COLOUR.c3, 1.6));
      }
      // A layer without a transfer anywhere still answers the pointer.
      if (present.size === 0) {
        out.push({type: 'heatmap', x: xs, y: ys, z: zGrid(() => true, () => 0), opacity: 0, showscale: false,
          hoverinfo: 'none', showlegend: false, zelkGrid: true});
      }
      out.push(legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6), legendLine('Arrival V∞, km/s', COLOUR.vinf, 1));
      if (layer.envelope && present.size > 1) {
        out.push(boundaries(from));
        layerLabels[index] = regionLabels(from);
      }
      return out.concat(tofTraces());
    }

    // The edges of the cells along an axis: half-way between the dates, the
    // outer ones at the first and last date.
    function edges(centres) {
      const lo = [], hi = [];
      for (let k = 0; k < centres.length; ++k) {
        lo.push(k === 0 ? centres[0] : 0.5 * (centres[k - 1] + centres[k]));
        hi.push(k + 1 === centres.length ? centres[k] : 0.5 * (centres[k] + centres[k + 1]));
      }
      return {lo: lo, hi: hi};
    }

    // The lines between cells of different layers, off the ridge (where the
    // cheapest layer may change from cell to cell), runs of cells joined.
    function boundaries(from) {
      const xe = edges(xs), ye = edges(ys);
      const bx = [], by = [];
      const differ = (a, b) => from[a] !== from[b] && !ridgeAt(a) && !ridgeAt(b);
      for (let i = 0; i + 1 < n; ++i) {
        for (let j = 0; j < m;) {
          if (!differ(i * m + j, (i + 1) * m + j)) { ++j; continue; }
          let e = j;
          while (e + 1 < m && differ(i * m + e + 1, (i + 1) * m + e + 1)) ++e;
          bx.push(xe.hi[i], xe.hi[i], null);
          by.push(ye.lo[j], ye.hi[e], null);
          j = e + 1;
        }
      }
      for (let j = 0; j + 1 < m; ++j) {
        for (let i = 0; i < n;) {
          if (!differ(i * m + j, i * m + j + 1)) { ++i; continue; }
          let e = i;
          while (e + 1 < n && differ(e * m + m + j, e * m + m + j + 1)) ++e;
          bx.push(xe.lo[i], xe.hi[e], null);
          by.push(ye.hi[j], ye.hi[j], null);
          i = e + 1;
        }
      }
      return {type: 'scatter', mode: 'lines', x: bx, y: by, name: 'Layer boundary', hoverinfo: 'skip',
        line: {color: COLOUR.boundary, width: 1}, zelkBoundary: true};
    }

    // The names of the regions of one layer (cells joined side by side, off
    // the ridge) of at least 1/200 of the grid, each at its cell nearest the
    // region's centre, none crowding another.
    function regionLabels(from) {
      const total = n * m;
      const seen = new Uint8Array(total);
      const least = Math.max(6, Math.floor(total / 200));
      const placed = [];
      const labels = [];
      for (let start = 0; start < total; ++start) {
        const l = from[start];
        if (seen[start] || l < 0 || ridgeAt(start)) continue;
        const members = [];
        const stack = [start];
        seen[start] = 1;
        let si = 0, sj = 0;
        while (stack.length) {
          const k = stack.pop();
          members.push(k);
          const i = Math.floor(k / m), j = k % m;
          si += i;
          sj += j;
          for (const [p, q] of [[i - 1, j], [i + 1, j], [i, j - 1], [i, j + 1]]) {
            if (p < 0 || p >= n || q < 0 || q >= m) continue;
            const k2 = p * m + q;
            if (seen[k2] || from[k2] !== l || ridgeAt(k2)) continue;
            seen[k2] = 1;
            stack.push(k2);
          }
        }
        if (members.length < least) continue;
        const ci = si / members.length, cj = sj / members.length;
        let at = members[0], best = Infinity;
        for (const k of members) {
          const di = (Math.floor(k / m) - ci) / n, dj = (k % m - cj) / m;
          if (di * di + dj * dj < best) { best = di * di + dj * dj; at = k; }
        }
        const i = Math.floor(at / m), j = at % m;
        const u = n > 1 ? i / (n - 1) : 0.5, w = m > 1 ? j / (m - 1) : 0.5;
        if (placed.some(([pu, pw]) => Math.abs(pu - u) < 0.2 && Math.abs(pw - w) < 0.05)) continue;
        placed.push([u, w]);
        labels.push({x: xs[i], y: ys[j], text: regionName(doc.layers[l]), showarrow: false,
          font: {size: 11, color: '#000'}, bgcolor: 'rgba(255, 255, 255, 0.75)'});
      }
      return labels;
    }

    // The best feasible cell of every launch date, the cells the launch
    // period is made of: shown on the envelope and on an atlas of one layer.
    function periodTrace(layer) {
      const px = [], py = [];
      atlas.launch_period.by_launch.forEach((p, i) => {
        if (p) { px.push(xs[i]); py.push(ys[p[1]]); }
      });
      return {type: 'scatter', mode: 'markers', x: px, y: py, name: 'Best feasible cell of each launch date',
        hoverinfo: 'skip', visible: layer.envelope || doc.layers.length === 1 ? true : 'legendonly',
        marker: {symbol: 'circle', size: 4, color: COLOUR.period}, zelkPeriod: true};
    }

    function traces() {
      const layer = doc.layers[layerIndex];
      if (!layerTraces[layerIndex]) layerTraces[layerIndex] = gridTraces(layer);
      const out = layerTraces[layerIndex].slice();
      if (atlas) out.push(periodTrace(layer));
      // The least-C3 cell (for an atlas, the least-C3 feasible one).
      const least = layer.envelope ? atlas.least_c3 : layer.least_c3;
      if (least) {
        const {i, j} = least;
        const from = layer.envelope ? doc.layers[least.layer] : layer;
        const best = from.cells.launch_vinf_kms[i * m + j];
        const name = (constrained ? 'Least feasible launch C3: ' : 'Least launch C3: ') + (best * best).toFixed(2) +
          (layer.envelope ? ' (' + regionName(from) + ')' : '');
        out.push({type: 'scatter', mode: 'markers', x: [xs[i]], y: [ys[j]], name: name,
          marker: {symbol: 'circle', size: 12, color: COLOUR.least, line: {color: '#fff', width: 1}},
          hovertemplate: 'Least launch C3 %{text}<extra></extra>', text: [(best * best).toFixed(3)],
          zelkCell: {i: i, j: j}});
      }
      out.push({type: 'scatter', mode: 'markers', x: optimum ? [toMs(optimum.launch_jd)] : [],
        y: optimum ? [toMs(optimum.arrival_jd)] : [], name: optimum ? 'Date search optimum' : '',
        visible: optimum ? true : false, showlegend: true,
        marker: {symbol: 'diamond', size: 13, color: COLOUR.optimum, line: {color: '#fff', width: 1}},
        hovertemplate: (optimum ? optimum.label : '') + '<extra></extra>'});
      out.push({type: 'scatter', mode: 'markers', x: pinned ? [xs[pinned.i]] : [], y: pinned ? [ys[pinned.j]] : [],
        name: 'Pinned cell', visible: pinned ? true : false, hoverinfo: 'skip',
        marker: {symbol: 'x-thin-open', size: 14, color: '#000', line: {width: 2}}});
      return out;
    }

    const scale = doc.time_scale || 'UTC';
    const span = (a) => (a.length > 1 ? [a[0], a[a.length - 1]] : [a[0] - 43200000, a[0] + 43200000]);
    const layout = {
      title: {text: doc.title + ': launch C<sub>3</sub> and arrival V<sub>∞</sub>'},
      xaxis: {title: {text: 'Launch date (' + scale + ')'}, type: 'date', range: span(xs), showgrid: true,
        gridcolor: '#dcdcdc', zeroline: false},
      yaxis: {title: {text: 'Arrival date (' + scale + ')'}, type: 'date', range: span(ys), showgrid: true,
        gridcolor: '#dcdcdc', zeroline: false},
      hovermode: 'closest', dragmode: 'zoom', showlegend: true,
      legend: {x: 1.02, y: 1, xanchor: 'left', bgcolor: '#fff', bordercolor: '#000', borderwidth: 1},
      margin: {l: 90, r: 20, t: 60, b: 60}, plot_bgcolor: '#fff', paper_bgcolor: '#fff',
      // Redraws (a pinned cell, a new optimum) keep the reader's zoom and pan.
      uirevision: 'zelk',
    };
    const config = {displaylogo: false, responsive: true, scrollZoom: true,
      modeBarButtonsToRemove: ['lasso2d', 'select2d'], toImageButtonOptions: {filename: 'porkchop'}};

    function draw() {
      const data = traces();
      if (atlas) {
        const layer = doc.layers[layerIndex];
        const what = layer.envelope ? 'best layer by ' + OBJECTIVE_WORDS[atlas.objective]
          : doc.layers.length > 1 ? 'layer ' + layerCode(layer) : 'launch C<sub>3</sub> and arrival V<sub>∞</sub>';
        layout.title = {text: doc.title + ': ' + what};
        layout.annotations = layerLabels[layerIndex] || [];
      }
      return Plotly.react(plot, data, layout, config);
    }

    // The grid cell of a hover or click event: from a contour trace, or the
    // least-C3 mark, which covers its cell.
    function cellOf(event) {
      for (const p of event.points || []) {
        if (!p.data) continue;
        if (p.data.zelkCell) return p.data.zelkCell;
        if (p.data.zelkGrid && Array.isArray(p.pointNumber)) return {i: p.pointNumber[1], j: p.pointNumber[0]};
      }
      return null;
    }

    const drawn = draw().then(() => {
      plot.on('plotly_hover', (event) => {
        const c = cellOf(event);
        if (c) fillColumn(hoverCells, cellValues(c.i, c.j));
      });
      plot.on('plotly_unhover', () => fillColumn(hoverCells, null));
      plot.on('plotly_click', (event) => {
        const c = cellOf(event);
        if (c) pin(c.i, c.j);
      });
      root.dataset.ready = 'true';
    });

    layerSelect.addEventListener('change', () => {
      layerIndex = parseInt(layerSelect.value, 10);
      root.dataset.layer = String(layerIndex);
      draw().then(() => {
        if (pinned) pin(pinned.i, pinned.j);
        root.dataset.drawnLayer = String(layerIndex);
      });
    });

    return {
      drawn: drawn,
      pin: pin,
      refreshCommand: refreshCommand,
      markOptimum(mark) {
        optimum = mark;
        return draw();
      },
    };
  }

  global.ZelkPorkchop = {show: show, shortest: shortest, commandLine: commandLine, provenance: provenance,
    shellWord: shellWord, dateFields: dateFields};
})(window);
