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
        marker: {symbol: 'circle', size: 12, color: COLOUR.least, line: {color: '#fff', width: 1}},
        hovertemplate: 'Least launch C3 %{text}<extra></extra>', text: [(best * best).toFixed(3)],
        zelkCell: {i: i, j: j}});
    }
    out.push({type: 'scatter', mode: 'markers', x: optimum ? [P.toMs(optimum.launch_jd)] : [],
      y: optimum ? [P.toMs(optimum.arrival_jd)] : [],
      name: !optimum ? '' : optimum.feasible === false ? 'Infeasible search optimum' : 'Date search optimum',
      visible: optimum ? true : false, showlegend: true,
      marker: {symbol: 'diamond', size: 13, color: COLOUR.optimum, line: {color: '#fff', width: 1}},
      hovertemplate: (optimum ? optimum.label : '') + '<extra></extra>'});
    out.push({type: 'scatter', mode: 'markers', x: pinned ? [xs[pinned.i]] : [], y: pinned ? [ys[pinned.j]] : [],
      name: 'Pinned cell', visible: pinned ? true : false, hoverinfo: 'skip',
      marker: {symbol: 'x-thin-open', size: 14, color: '#000', line: {width: 2}}});
    return out;
  }

  function plotLayout(g) {
    const scale = g.doc.time_scale || 'UTC';
    const span = (a) => (a.length > 1 ? [a[0], a[a.length - 1]] : [a[0] - 43200000, a[0] + 43200000]);
    return {
      title: {text: g.doc.title + ': launch C<sub>3</sub> and arrival V<sub>∞</sub>'},
      xaxis: {title: {text: 'Launch date (' + scale + ')'}, type: 'date', range: span(g.xs), showgrid: true,
        gridcolor: '#dcdcdc', zeroline: false},
      yaxis: {title: {text: 'Arrival date (' + scale + ')'}, type: 'date', range: span(g.ys), showgrid: true,
        gridcolor: '#dcdcdc', zeroline: false},
      hovermode: 'closest', dragmode: 'zoom', showlegend: true,
      legend: {x: 1.02, y: 1, xanchor: 'left', bgcolor: '#fff', bordercolor: '#000', borderwidth: 1},
      margin: {l: 90, r: 20, t: 60, b: 60}, plot_bgcolor: '#fff', paper_bgcolor: '#fff',
      // Redraws (a pinned cell, a new optimum) keep the reader's zoom and pan.
      uirevision: 'zelk',
    };
  }

  const CONFIG = {displaylogo: false, responsive: true, scrollZoom: true,
    modeBarButtonsToRemove: ['lasso2d', 'select2d'], toImageButtonOptions: {filename: 'porkchop'}};

  // The drawing of the view's layer and marks into `plot`: a function that
  // redraws and returns plotly's promise. A layer's traces are made once: a
  // redraw that only moves a marker hands plotly the same arrays, which it
  // does not contour again.
  function drawing(g, plot, view) {
    const {doc, atlas} = g;
    const layerTraces = {};
    const layerLabels = {};
    const layout = plotLayout(g);
    return function draw() {
      const index = view.layer;
      const layer = doc.layers[index];
      if (!layerTraces[index]) {
        if (atlas) {
          const drawn = P.atlasTraces(g, layer);
          layerTraces[index] = drawn.traces;
          layerLabels[index] = drawn.labels;
        } else {
          layerTraces[index] = P.plainTraces(g, layer);
        }
      }
      const data = layerTraces[index].concat(markTraces(g, layer, view));
      if (atlas) {
        const what = layer.envelope ? 'best layer by ' + P.OBJECTIVE_WORDS[atlas.objective]
          : doc.layers.length > 1 ? 'layer ' + P.layerCode(layer) : 'launch C<sub>3</sub> and arrival V<sub>∞</sub>';
        layout.title = {text: doc.title + ': ' + what};
        layout.annotations = layerLabels[index] || [];
      }
      return Plotly.react(plot, data, layout, CONFIG);
    };
  }

  // The optimum of the document's date search as the plot marks it.
  function documentOptimum(doc) {
    if (!doc.optimum) return null;
    return {launch_jd: doc.optimum.launch_jd, arrival_jd: doc.optimum.arrival_jd, feasible: doc.optimum.feasible,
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
    const plot = plotColumn.appendChild(element('div', {id: 'zelk-plot', class: 'zelk-plot'}));
    if (g.atlas) plotColumn.appendChild(P.summarySection(g));
    const panel = P.readout(g, root);
    const draw = drawing(g, plot, view);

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
      P.fillColumn(g, panel.pinned, values);
      refreshCommand();
      draw();
      if (options.onPin) options.onPin(Object.assign({i: i, j: j, values: values}, P.cellLayer(g, shownLayer(), i, j)));
    }

    const drawn = draw().then(() => {
      plot.on('plotly_hover', (event) => {
        const c = P.cellOf(event);
        if (c) P.fillColumn(g, panel.hover, P.cellValues(g, shownLayer(), c.i, c.j));
      });
      plot.on('plotly_unhover', () => P.fillColumn(g, panel.hover, null));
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
