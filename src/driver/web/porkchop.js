// The interactive porkchop plot, shared by the HTML file of
// `zelk porkchop --html` and the page of `zelk serve`: contours of launch C3
// and arrival V-infinity drawn by plotly.js, lines of constant time of
// flight, the least-C3 cell and the date-search optimum, a read-out of every
// CSV field of the cell under the pointer, a pinned cell with the command
// line that prints its full report, and what the cells were computed with.
//
// ZelkPorkchop.show(element, doc, options) draws a grid document (see
// src/driver/porkchop_html.hpp) into element. options:
//   objective()  the IOPT of the pinned cell's command line (default 4, the
//                single evaluation of the cell's transfer type)
//   onPin(cell)  called with the pinned cell: {i, j, layer, values}, values
//                holding the CSV text of every column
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
  // `upper` quantile, the interesting part of a porkchop (the PNG's levels).
  function levels(values, upper, count) {
    const v = values.filter(Number.isFinite).sort((a, b) => a - b);
    if (v.length === 0) return null;
    const lo = v[0];
    const hi = v[Math.floor(upper * (v.length - 1))];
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
  // start the date search from the cell; the ephemeris of the grid, when it
  // is not the built-in one.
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

  function element(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function show(root, doc, options) {
    options = options || {};
    const objective = options.objective || (() => 4);
    const columns = doc.csv_header.split(',');
    const n = doc.launch.jd.length;
    const m = doc.arrival.jd.length;
    const xs = doc.launch.jd.map(toMs);
    const ys = doc.arrival.jd.map(toMs);
    let layerIndex = 0;
    let pinned = null;
    let optimum = doc.optimum
      ? {launch_jd: doc.optimum.launch_jd, arrival_jd: doc.optimum.arrival_jd,
        label: 'Date search optimum (IOPT ' + doc.optimum.iopt + '), launch C3 ' +
          doc.optimum.launch_c3_km2s2.toFixed(3)}
      : null;

    // The page: the plot with its layer selector, and beside it the table of
    // the cell under the pointer and the pinned cell.
    root.textContent = '';
    root.classList.add('zelk-porkchop');
    const plotColumn = root.appendChild(element('div', {class: 'zelk-plot-column'}));
    const layerBox = plotColumn.appendChild(element('label', {class: 'zelk-layer'}, 'Layer '));
    const layerSelect = layerBox.appendChild(element('select', {id: 'zelk-layer'}));
    doc.layers.forEach((l, k) => layerSelect.appendChild(element('option', {value: String(k)}, l.name)));
    layerBox.hidden = doc.layers.length < 2;
    plotColumn.appendChild(element('p', {id: 'zelk-ephemeris', class: 'zelk-ephemeris'}, provenance(doc)));
    const plot = plotColumn.appendChild(element('div', {id: 'zelk-plot', class: 'zelk-plot'}));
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

    // Every CSV column of cell (i, j) as the CSV writes it.
    function cellValues(i, j) {
      const layer = doc.layers[layerIndex];
      const k = i * m + j;
      const c = layer.cells;
      const v = (name) => c[name][k];
      const square = (x) => (x === null ? null : x * x);
      return {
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
    }

    function fillColumn(cells, values) {
      for (const c of columns) cells[c].textContent = values ? values[c] : '';
    }

    function refreshCommand() {
      if (!pinned) return;
      const layer = doc.layers[layerIndex];
      const values = cellValues(pinned.i, pinned.j);
      const solved = values.transfer_type !== '';
      command.textContent = solved ? commandLine(doc, layer, values, objective()) : '';
      copy.disabled = !solved;
      copy.textContent = 'Copy command';
      pinNote.textContent = solved
        ? 'Launch ' + values.launch_utc + ', arrival ' + values.arrival_utc + ', type ' + values.transfer_type +
          ' transfer. The full report:'
        : 'No transfer at ' + values.launch_utc + ' to ' + values.arrival_utc + '.';
      return values;
    }

    function pin(i, j) {
      pinned = {i: i, j: j};
      const values = cellValues(i, j);
      fillColumn(pinnedCells, values);
      refreshCommand();
      draw();
      if (options.onPin) options.onPin({i: i, j: j, layer: doc.layers[layerIndex], values: values});
    }

    function zGrid(layer, value) {
      const z = new Array(m);
      for (let j = 0; j < m; ++j) {
        const row = new Array(n);
        for (let i = 0; i < n; ++i) {
          const x = layer.cells.launch_vinf_kms[i * m + j] === null ? null : value(i * m + j);
          row[i] = x;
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

    // The traces of a layer's cells, made once: a redraw that only moves a
    // marker hands plotly the same arrays, which it does not contour again.
    const layerTraces = {};
    function gridTraces(layer) {
      const lv = layer.cells.launch_vinf_kms;
      const av = layer.cells.arrival_vinf_kms;
      const c3 = zGrid(layer, (k) => lv[k] * lv[k]);
      const vinf = zGrid(layer, (k) => av[k]);
      return infeasibleTraces(layer).concat([
        contour('Arrival V∞, km/s', vinf, levels(av, 0.5, 8), COLOUR.vinf, 1),
        contour('Launch C3, km²/s²', c3, levels(lv.map((x) => (x === null ? null : x * x)), 0.5, 10), COLOUR.c3,
          1.6),
        legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6),
        legendLine('Arrival V∞, km/s', COLOUR.vinf, 1),
      ]).concat(tofTraces());
    }

    // A layer's `infeasible` (1 where a cell breaks a constraint, launch-major
    // like the cells) shades those cells under the contours.
    function infeasibleTraces(layer) {
      if (!layer.infeasible) return [];
      const z = new Array(m);
      for (let j = 0; j < m; ++j) {
        z[j] = new Array(n);
        for (let i = 0; i < n; ++i) z[j][i] = layer.infeasible[i * m + j] ? 1 : null;
      }
      const grey = 'rgba(110, 110, 110, 0.3)';
      return [{type: 'heatmap', x: xs, y: ys, z: z, colorscale: [[0, grey], [1, grey]], showscale: false,
        hoverinfo: 'skip', name: 'Infeasible', showlegend: true, zelkInfeasible: true}];
    }

    function traces() {
      const layer = doc.layers[layerIndex];
      const lv = layer.cells.launch_vinf_kms;
      if (!layerTraces[layerIndex]) layerTraces[layerIndex] = gridTraces(layer);
      const out = layerTraces[layerIndex].slice();
      if (layer.least_c3) {
        const {i, j} = layer.least_c3;
        const best = lv[i * m + j];
        out.push({type: 'scatter', mode: 'markers', x: [xs[i]], y: [ys[j]],
          name: 'Least launch C3: ' + (best * best).toFixed(2),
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
      return Plotly.react(plot, traces(), layout, config);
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
      draw().then(() => { if (pinned) pin(pinned.i, pinned.j); });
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

  global.ZelkPorkchop = {show: show, shortest: shortest, commandLine: commandLine, provenance: provenance};
})(window);
