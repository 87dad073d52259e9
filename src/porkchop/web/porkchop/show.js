// The interactive porkchop plot, shared by the HTML file of
// `zelk porkchop --html` and the page of `zelk serve`: contours of launch C3
// and arrival V-infinity drawn by plotly.js, lines of constant time of
// flight, the least-C3 cell and the date-search optimum, a read-out of every
// CSV field of the cell under the pointer, a pinned cell with the command
// line that prints its full report, and what the cells were computed with.
// An atlas adds a layer selector, the envelope (each cell from its best
// layer, the boundaries between the layers' regions and their names), the
// infeasible cells shaded, the 180-degree ridge masked and the launch
// period. The last of the page script's modules: it puts the others
// together.
//
// ZelkPorkchop.show(element, doc, options) draws a grid document (see
// src/porkchop/page.hpp) into element. options:
//   objective()  the IOPT of the pinned cell's command line (default 4, the
//                single evaluation of the cell's transfer type)
//   onPin(cell)  called with the pinned cell: {i, j, layer, values,
//                reachable}: layer the cell's own layer ({name, nrev, revs,
//                branch}; for the envelope, the layer the cell is drawn
//                from), values the CSV text of every column, reachable
//                false where a data file with the layer's NREV evaluates
//                the other solution of its revolutions
// It returns {drawn, pin(i, j), markOptimum(mark), refreshCommand()}.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop;
  const COLOUR = P.COLOUR;
  const element = P.element;

  // The marks over a layer's cells: the launch period's cells (an atlas),
  // the least-C3 cell (for an atlas, the least-C3 feasible one), the date
  // search's optimum and the pinned cell.
  function markTraces(g, layer, view) {
    const {atlas, doc, xs, ys} = g;
    const {optimum, pinned} = view;
    const out = [];
    if (atlas) out.push(P.periodTrace(g, layer));
    const least = layer.envelope ? atlas.least_c3 : layer.least_c3;
    if (least) {
      const {i, j} = least;
      const from = layer.envelope ? doc.layers[least.layer] : layer;
      const best = from.cells.launch_vinf_kms[i * g.m + j];
      const name = (g.constrained ? 'Least feasible launch C3: ' : 'Least launch C3: ') + (best * best).toFixed(2) +
        (layer.envelope ? ' (' + P.regionName(from) + ')' : '');
      out.push({type: 'scatter', mode: 'markers', x: [xs[i]], y: [ys[j]], name: name,
        marker: {symbol: 'circle', size: 9, color: COLOUR.least, line: {color: '#fff', width: 1}},
        hovertemplate: 'Least launch C3 %{text}<extra></extra>', text: [(best * best).toFixed(3)],
        zelkCell: {i: i, j: j}});
    }
    // The optimum of a date search belongs to the layer of its NREV (and
    // the envelope, which holds every layer).
    const mine = optimum && (!atlas || layer.envelope || optimum.nrev === undefined || optimum.nrev === layer.nrev);
    const shown = mine ? optimum : null;
    out.push({type: 'scatter', mode: 'markers', x: shown ? [P.toMs(shown.launch_jd)] : [],
      y: shown ? [P.toMs(shown.arrival_jd)] : [],
      name: !shown ? '' : shown.feasible === false ? 'Infeasible search optimum' : 'Date search optimum',
      visible: shown ? true : false, showlegend: true,
      marker: {symbol: 'diamond-wide', size: 17, color: 'rgba(170, 0, 170, 0.25)', line: {color: COLOUR.optimum,
        width: 2.5}},
      hovertemplate: (shown ? shown.label : '') + '<extra></extra>'});
    out.push({type: 'scatter', mode: 'markers', x: pinned ? [xs[pinned.i]] : [], y: pinned ? [ys[pinned.j]] : [],
      name: 'Pinned cell', visible: pinned ? true : false, hoverinfo: 'skip',
      marker: {symbol: 'x-thin-open', size: 14, color: '#000', line: {width: 2}}});
    return out;
  }

  // Date ticks at a readable step for the span: 10 days, a month, or
  // several months.
  function dateTicks(values) {
    const days = values.length > 1 ? (values[values.length - 1] - values[0]) / 86400000 : 1;
    if (days <= 100) return {dtick: 10 * 86400000, tickformat: '%d %b\n%Y'};
    if (days <= 150) return {dtick: 15 * 86400000, tickformat: '%d %b\n%Y'};
    if (days <= 500) return {dtick: 'M1', tickformat: '%b\n%Y'};
    if (days <= 1000) return {dtick: 'M2', tickformat: '%b\n%Y'};
    return {dtick: 'M3', tickformat: '%b\n%Y'};
  }

  // The lines under the title: the constraints, then the ephemeris (one
  // line each, so that neither is cut at the plot's edges).
  function subtitle(g) {
    const parts = [];
    if (g.atlas) parts.push('Constraints: ' + P.constraintsText(g.atlas.constraints));
    if (g.doc.ephemeris) parts.push(g.doc.ephemeris.line);
    return parts.join('<br>');
  }
  P.subtitle = subtitle;

  function plotLayout(g) {
    const scale = g.doc.time_scale || 'UTC';
    // The whole of the edge cells in view: half a step beyond the first and
    // last dates.
    const span = (a) => {
      const half = a.length > 1 ? 0.5 * (a[1] - a[0]) : 43200000;
      return [a[0] - half, a[a.length - 1] + (a.length > 1 ? 0.5 * (a[a.length - 1] - a[a.length - 2]) : half)];
    };
    return {
      title: {text: g.doc.title + ': launch C<sub>3</sub> and arrival V<sub>∞</sub><br><span style="font-size:11px">' +
        subtitle(g) + '</span>'},
      xaxis: Object.assign({title: {text: 'Launch date (' + scale + ')'}, type: 'date', range: span(g.xs),
        showgrid: true, gridcolor: '#dcdcdc', zeroline: false}, dateTicks(g.xs)),
      yaxis: Object.assign({title: {text: 'Arrival date (' + scale + ')'}, type: 'date', range: span(g.ys),
        showgrid: true, gridcolor: '#dcdcdc', zeroline: false}, dateTicks(g.ys)),
      hovermode: 'closest', dragmode: 'zoom', showlegend: true,
      legend: {orientation: 'h', x: 0, y: -0.13, yanchor: 'top', bgcolor: 'rgba(255,255,255,0)',
        font: {size: 11}},
      margin: {l: 80, r: 60, t: 100, b: 125}, plot_bgcolor: '#fff', paper_bgcolor: '#fff',
      // Redraws (a pinned cell, a new optimum) keep the reader's zoom and pan.
      uirevision: 'zelk',
    };
  }

  const CONFIG = {displaylogo: false, responsive: true, scrollZoom: true,
    modeBarButtonsToRemove: ['lasso2d', 'select2d'], toImageButtonOptions: {filename: 'porkchop'}};

  // Plotly's promise of a call, what it throws as a rejection.
  function attempt(call) {
    try {
      return Promise.resolve(call());
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // The layers whose contours a test wants to fail (?zelk-fail-contours=1:1
  // or window.zelkFailContours, '*' for all): their contour traces get a
  // field that throws when plotly reads it, past the checks below.
  function failingLayers() {
    let hook = global.zelkFailContours;
    try {
      const q = new URLSearchParams(global.location.search).get('zelk-fail-contours');
      if (q) hook = q;
    } catch (e) { /* no query */ }
    return hook ? String(hook).split(',') : [];
  }

  const noteOf = (t) => 'contours of ' + (t.zelkLayer ? 'layer ' + t.zelkLayer : 'the grid') +
    ' could not be drawn; showing the field as a heat map';

  // A layer's traces as plotly is handed them: a contour trace plotly would
  // not contour (P.contourable) is its field's heat map, with a note.
  function drawable(traces, notes, failing) {
    return traces.map((t) => {
      if (t.type !== 'contour') return t;
      if (failing.includes('*') || failing.includes(t.zelkLayer || 'grid')) {
        const broken = new Proxy(t.z, {get: (z, key) => {
          if (typeof key === 'string' && /^\d+$/.test(key)) throw new Error('a failing contour trace (test)');
          return z[key];
        }});
        return Object.assign({}, t, {z: broken, zelkSource: t.z});
      }
      if (P.contourable(t.z)) return t;
      notes.add(noteOf(t));
      return P.fieldHeatmap(t);
    });
  }

  // The safety net: the traces drawn one by one, each contour trace that
  // plotly throws on replaced by its field's heat map. Returns the traces
  // drawn.
  async function drawEach(plot, data, layout, notes) {
    Plotly.purge(plot);
    const drawn = data.filter((t) => t.type !== 'contour');
    await attempt(() => Plotly.newPlot(plot, drawn.slice(), layout, CONFIG));
    for (let d = 0; d < data.length; ++d) {
      const t = data[d];
      if (t.type !== 'contour') continue;
      // Its place among the traces drawn, in the order of `data`.
      const index = data.slice(0, d).filter((u) => drawn.includes(u)).length;
      try {
        await attempt(() => Plotly.addTraces(plot, t, index));
        drawn.splice(index, 0, t);
      } catch (e) {
        if (plot.data.length > drawn.length) plot.data.splice(index, 1);
        notes.add(noteOf(t));
        const heat = P.fieldHeatmap(t);
        await attempt(() => Plotly.addTraces(plot, heat, index));
        drawn.splice(index, 0, heat);
      }
    }
    return drawn;
  }

  // The drawing of the view's layer and marks into `plot`: a function that
  // redraws and returns a promise of the drawing. A layer's traces are made
  // once: a redraw that only moves a marker hands plotly the same arrays,
  // which it does not contour again. Each layer's notes (contours drawn as
  // heat maps) go to `noteBox`.
  function drawing(g, plot, view, noteBox) {
    const {doc, atlas} = g;
    const layerTraces = {};
    const layerLabels = {};
    const layerNotes = {};
    const layout = plotLayout(g);
    const failing = failingLayers();
    return async function draw() {
      const index = view.layer;
      const layer = doc.layers[index];
      if (!layerTraces[index]) {
        const notes = layerNotes[index] = new Set();
        const made = atlas ? P.atlasTraces(g, layer) : P.plainTraces(g, layer);
        layerTraces[index] = drawable(made.traces, notes, failing);
        layerLabels[index] = made.labels;
      }
      if (atlas) {
        const what = layer.envelope ? 'best layer by ' + P.OBJECTIVE_WORDS[atlas.objective]
          : doc.layers.length > 1 ? 'layer ' + P.layerCode(layer) : 'launch C<sub>3</sub> and arrival V<sub>∞</sub>';
        layout.title = {text: doc.title + ': ' + what + '<br><span style="font-size:11px">' + subtitle(g) +
          '</span>'};
      }
      layout.annotations = layerLabels[index] || [];
      const traces = layerTraces[index];
      const marks = markTraces(g, layer, view);
      try {
        await attempt(() => Plotly.react(plot, traces.concat(marks), layout, CONFIG));
      } catch (e) {
        const kept = await drawEach(plot, traces, layout, layerNotes[index]);
        layerTraces[index] = kept;
        await attempt(() => Plotly.react(plot, kept.concat(marks), layout, CONFIG));
      }
      const notes = [...layerNotes[index]];
      noteBox.textContent = notes.join('. ');
      noteBox.hidden = notes.length === 0;
    };
  }

  // The optimum of the document's date search as the plot marks it.
  function documentOptimum(doc) {
    if (!doc.optimum) return null;
    return {launch_jd: doc.optimum.launch_jd, arrival_jd: doc.optimum.arrival_jd, nrev: doc.nrev,
      feasible: doc.optimum.feasible,
      label: 'Date search optimum (IOPT ' + doc.optimum.iopt + ')' +
        (doc.optimum.feasible === false ? ' (infeasible)' : '') + ', launch C3 ' +
        doc.optimum.launch_c3_km2s2.toFixed(3)};
  }

  function show(root, doc, options) {
    options = options || {};
    const objective = options.objective || (() => 4);
    const g = P.grid(doc);
    const view = {layer: Math.min(Math.max(doc.shown || 0, 0), doc.layers.length - 1), pinned: null,
      optimum: documentOptimum(doc)};
    const shownLayer = () => doc.layers[view.layer];

    // The page: the plot with its layer selector, and beside it the table of
    // the cell under the pointer and the pinned cell.
    root.textContent = '';
    root.classList.add('zelk-porkchop');
    const plotColumn = root.appendChild(element('div', {class: 'zelk-plot-column'}));
    const layerSelect = P.layerSelector(doc, plotColumn, view.layer);
    plotColumn.appendChild(element('p', {id: 'zelk-ephemeris', class: 'zelk-ephemeris'}, P.provenance(doc)));
    const noteBox = plotColumn.appendChild(element('p', {id: 'zelk-plot-note', class: 'zelk-plot-note'}));
    noteBox.hidden = true;
    const busy = plotColumn.appendChild(element('p', {id: 'zelk-drawing', class: 'zelk-drawing'},
      'Drawing the porkchop…'));
    const plot = plotColumn.appendChild(element('div', {id: 'zelk-plot', class: 'zelk-plot'}));
    if (g.atlas) plotColumn.appendChild(P.summarySection(g));
    const panel = P.readout(g, root);
    const drawLayer = drawing(g, plot, view, noteBox);
    // Every drawing says it is under way, and what went wrong if it fails.
    function draw() {
      busy.hidden = false;
      return drawLayer().catch((e) => {
        noteBox.hidden = false;
        noteBox.textContent = 'The plot could not be drawn: ' + (e && e.message ? e.message : String(e));
        root.dataset.drawError = 'true';
      }).finally(() => { busy.hidden = true; });
    }

    function refreshCommand() {
      if (!view.pinned) return;
      const {i, j} = view.pinned;
      const values = P.cellValues(g, shownLayer(), i, j);
      P.showCommand(g, panel, values, P.cellLayer(g, shownLayer(), i, j), objective());
      return values;
    }

    function pin(i, j) {
      view.pinned = {i: i, j: j};
      const values = P.cellValues(g, shownLayer(), i, j);
      // The same dates show another transfer on each layer: say whose.
      if (g.atlas) {
        const own = P.cellLayer(g, shownLayer(), i, j).layer;
        panel.pinnedHead.textContent = 'Pinned (layer ' + P.layerCode(own) + ')';
      }
      P.fillColumn(g, panel.pinned, values);
      refreshCommand();
      draw();
      if (options.onPin) options.onPin(Object.assign({i: i, j: j, values: values}, P.cellLayer(g, shownLayer(), i, j)));
    }

    // The first drawing after the browser has shown the indicator.
    const drawn = new Promise((resolve) => setTimeout(resolve, 30)).then(draw).then(() => {
      plot.on('plotly_hover', (event) => {
        const c = P.cellOf(event);
        if (!c) return;
        const values = P.cellValues(g, shownLayer(), c.i, c.j);
        P.fillColumn(g, panel.hover, values);
        const e = event.event || {};
        const own = g.atlas ? P.cellLayer(g, shownLayer(), c.i, c.j).layer : null;
        P.showTip(g, panel, values, {x: e.clientX || 0, y: e.clientY || 0}, own ? P.layerCode(own) : '');
      });
      plot.on('plotly_unhover', () => {
        P.fillColumn(g, panel.hover, null);
        P.showTip(g, panel, null);
      });
      plot.on('plotly_click', (event) => {
        const c = P.cellOf(event);
        if (c) pin(c.i, c.j);
      });
      root.dataset.ready = 'true';
    });

    layerSelect.addEventListener('change', () => {
      view.layer = parseInt(layerSelect.value, 10);
      root.dataset.layer = String(view.layer);
      draw().then(() => {
        if (view.pinned) pin(view.pinned.i, view.pinned.j);
        root.dataset.drawnLayer = String(view.layer);
      });
    });

    return {
      drawn: drawn,
      pin: pin,
      refreshCommand: refreshCommand,
      markOptimum(mark) {
        view.optimum = mark;
        return draw();
      },
    };
  }

  P.show = show;
})(window);
