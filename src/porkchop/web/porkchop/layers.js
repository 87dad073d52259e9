// An atlas's layers on the page: the layer selector, the traces of a layer
// or of the envelope (the infeasible cells shaded, the 180-degree ridge
// masked, each layer's contours over its own cells, the boundaries between
// the layers' regions and their names), the launch period's cells, and the
// summary of the best cells and the launch period.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop;
  const COLOUR = P.COLOUR;
  const element = P.element;

  // The selector of the shown layer, the envelope first, then the layers in
  // order; hidden for a grid of one layer.
  P.layerSelector = function layerSelector(doc, parent, layerIndex) {
    const box = parent.appendChild(element('label', {class: 'zelk-layer'}, 'Layer '));
    const select = box.appendChild(element('select', {id: 'zelk-layer'}));
    const order = doc.layers.map((l, k) => k).sort((a, b) => (doc.layers[b].envelope ? 1 : 0) -
      (doc.layers[a].envelope ? 1 : 0));
    for (const k of order) select.appendChild(element('option', {value: String(k)}, doc.layers[k].name));
    select.value = String(layerIndex);
    box.hidden = doc.layers.length < 2;
    return select;
  };

  // The layer each cell is drawn from: the envelope's choice, or the layer
  // itself where it has a transfer (-1 where none is drawn).
  function drawnFrom(g, layer) {
    const total = g.n * g.m;
    const from = new Int16Array(total);
    const index = g.doc.layers.indexOf(layer);
    for (let k = 0; k < total; ++k) {
      if (layer.envelope) from[k] = layer.from[k];
      else from[k] = Number.isNaN(layer.cells.launch_vinf_kms[k]) ? -1 : index;
    }
    return from;
  }

  // Why an infeasible cell is: the first constraint of the document it
  // breaks (1 launch C3, 2 declination band, 3 arrival V-infinity, 4 time
  // of flight), from its numbers as the scan judged them.
  const REASONS = [null, {name: 'launch C3 over the cap', colour: '#8c8c8c'},
    {name: 'declination outside the band', colour: '#b48cc8'},
    {name: 'arrival V∞ over the cap', colour: '#e0a070'},
    {name: 'time of flight outside the range', colour: '#8ca0d2'}];
  function reasonOf(g, src, k) {
    const kc = g.atlas.constraints;
    const c = src.cells;
    const lv = c.launch_vinf_kms[k];
    if (kc.max_c3_km2s2 !== null && lv * lv > kc.max_c3_km2s2) return 1;
    const dla = c.launch_dla_j2000_deg[k];
    if (kc.dla_j2000_deg && (dla < kc.dla_j2000_deg.min || dla > kc.dla_j2000_deg.max)) return 2;
    if (kc.max_arrival_vinf_kms !== null && c.arrival_vinf_kms[k] > kc.max_arrival_vinf_kms) return 3;
    return 4;
  }

  // The infeasible cells in one heat map, coloured by reason, and a legend
  // entry for each reason present.
  function reasonTraces(g, from, infeasible) {
    const seen = new Set();
    const z = P.zGrid(g, infeasible, (k) => {
      const r = reasonOf(g, g.doc.layers[from[k]], k);
      seen.add(r);
      return r;
    });
    const scale = [];
    for (let r = 1; r <= 4; ++r) scale.push([(r - 1) / 4, REASONS[r].colour], [r / 4, REASONS[r].colour]);
    const out = [{type: 'heatmap', x: g.xs, y: g.ys, z: z, zmin: 0.5, zmax: 4.5, colorscale: scale, opacity: 0.45,
      showscale: false, hoverinfo: 'skip', name: 'Infeasible', showlegend: false, zelkInfeasible: true}];
    for (const r of [...seen].sort()) {
      out.push({type: 'scatter', mode: 'markers', x: [null], y: [null], name: 'Infeasible: ' + REASONS[r].name,
        hoverinfo: 'skip', marker: {symbol: 'square', size: 11, color: REASONS[r].colour, opacity: 0.7}});
    }
    return out;
  }

  // The feasible cells' launch C3 as a filled map with its colour bar,
  // under the lines, up to the C3 levels' top.
  function c3Fill(g, from, top) {
    const feasible = (k) => {
      if (from[k] < 0 || g.ridgeAt(k)) return false;
      const src = g.doc.layers[from[k]];
      return !(src.infeasible && src.infeasible[k] === 1);
    };
    const z = P.zGrid(g, feasible, (k) => {
      const v = g.doc.layers[from[k]].cells.launch_vinf_kms[k];
      return v * v;
    });
    return {type: 'heatmap', x: g.xs, y: g.ys, z: z, zmax: top, zauto: top === undefined,
      colorscale: [[0, '#1d6fb8'], [0.35, '#7fc6d8'], [0.7, '#d8efd0'], [1, '#fbfbe8']], opacity: 0.75,
      hoverinfo: 'skip', name: 'Feasible launch C3', showlegend: false, zelkFill: true,
      colorbar: {title: {text: 'C3<br>km²/s²', side: 'top'}, thickness: 12, len: 0.55, y: 0.5, x: 1.01}};
  }

  // Lines of the declination band's edges, where a band is a constraint.
  function dlaLines(g, from, labels) {
    const band = g.atlas.constraints.dla_j2000_deg;
    if (!band) return [];
    const keep = (k) => from[k] >= 0 && !g.ridgeAt(k);
    const z = P.zGrid(g, keep, (k) => g.doc.layers[from[k]].cells.launch_dla_j2000_deg[k]);
    const size = band.max > band.min ? band.max - band.min : 1;
    return P.contours(g, 'Declination band ' + P.shortest(band.min) + '° to ' + P.shortest(band.max) + '°', z,
      {start: band.min, end: band.max, size: size}, COLOUR.dla, 1.4, {line: {width: 1.4, dash: 'dot', smoothing: 0},
        zelkLayer: 'declination'}, {into: labels, per: 2, suffix: '°', rank: 1}).concat([{type: 'scatter', mode: 'lines', x: [null], y: [null],
      name: 'DLA band edges ' + P.shortest(band.min) + '° / ' + P.shortest(band.max) + '°', hoverinfo: 'skip',
      line: {color: COLOUR.dla, width: 1.4, dash: 'dot'}}]);
  }

  // The shadings under the contours: the infeasible cells, and the drawn
  // cells on the ridge.
  function maskTraces(g, from) {
    const out = [];
    const total = g.n * g.m;
    const infeasible = (k) => {
      const src = from[k] >= 0 ? g.doc.layers[from[k]] : null;
      return src !== null && src.infeasible && src.infeasible[k] === 1 && !g.ridgeAt(k);
    };
    if (g.constrained) out.push(...reasonTraces(g, from, infeasible));
    let anyRidge = false;
    for (let k = 0; k < total && !anyRidge; ++k) anyRidge = g.ridgeAt(k) && from[k] >= 0;
    if (anyRidge) {
      out.push(P.shading(g, '180° ± ' + P.shortest(g.atlas.ridge_deg) + '°, masked', COLOUR.ridge,
        (k) => g.ridgeAt(k) && from[k] >= 0, {zelkRidge: true}));
    }
    return out;
  }

  // The contours of each drawn layer over its own cells and one beyond, so
  // that neighbouring layers' lines meet, at levels of the drawn cells off
  // the ridge, up to the caps; `present` the layers drawn.
  function layerContours(g, from, labels) {
    const {n, m} = g;
    const total = n * m;
    const c3s = [], vinfs = [];
    const present = new Set();
    for (let k = 0; k < total; ++k) {
      if (from[k] < 0 || g.ridgeAt(k)) continue;
      const c = g.doc.layers[from[k]].cells;
      c3s.push(c.launch_vinf_kms[k] * c.launch_vinf_kms[k]);
      vinfs.push(c.arrival_vinf_kms[k]);
      present.add(from[k]);
    }
    const k3 = g.atlas.constraints;
    const c3Levels = P.levels(c3s, 0.5, 10, k3.max_c3_km2s2);
    const vinfLevels = P.levels(vinfs, 0.5, 8, k3.max_arrival_vinf_kms);
    const near = (k, l) => {
      if (from[k] === l) return true;
      const i = Math.floor(k / m), j = k % m;
      return (i > 0 && from[k - m] === l) || (i + 1 < n && from[k + m] === l) ||
        (j > 0 && from[k - 1] === l) || (j + 1 < m && from[k + 1] === l);
    };
    const traces = [];
    for (const l of [...present].sort((a, b) => a - b)) {
      const c = g.doc.layers[l].cells;
      const keep = (k) => !Number.isNaN(c.launch_vinf_kms[k]) && !g.ridgeAt(k) && near(k, l);
      const code = P.layerCode(g.doc.layers[l]);
      traces.push(...P.contours(g, 'Arrival V∞, km/s', P.zGrid(g, keep, (k) => c.arrival_vinf_kms[k]),
        vinfLevels, COLOUR.vinf, 1, {zelkLayer: code}, {into: labels, per: 2, rank: 2}));
      traces.push(...P.contours(g, 'Launch C3, km²/s²',
        P.zGrid(g, keep, (k) => c.launch_vinf_kms[k] * c.launch_vinf_kms[k]), c3Levels, COLOUR.c3, 1.6,
        {zelkLayer: code}, {into: labels, per: 3, rank: 0}));
    }
    return {traces: traces, present: present, c3Top: c3Levels ? c3Levels.end : undefined};
  }

  // An atlas layer, or the envelope: {traces, labels}, the labels (layout
  // annotations) the names of the envelope's regions and the contours'
  // levels.
  P.atlasTraces = function atlasTraces(g, layer) {
    const from = drawnFrom(g, layer);
    const labels = P.contourLabels();
    const contours = layerContours(g, from, labels);
    const top = g.atlas.constraints.max_c3_km2s2 !== null ? g.atlas.constraints.max_c3_km2s2 : contours.c3Top;
    const out = [P.pointerGrid(g), c3Fill(g, from, top)].concat(maskTraces(g, from), contours.traces,
      dlaLines(g, from, labels));
    const present = contours.present;
    out.push(P.legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6), P.legendLine('Arrival V∞, km/s', COLOUR.vinf, 1));
    // The regions' names first: the contours' labels keep clear of them.
    const regions = [];
    if (layer.envelope && present.size > 1) {
      out.push(boundaries(g, from));
      regions.push(...regionLabels(g, from));
    }
    for (const r of regions) P.takeRoom(g, labels, r);
    const tof = P.tofTraces(g);
    P.takeTextRoom(g, labels, tof[1]);
    return {traces: out.concat(tof), labels: regions.concat(P.placeLabels(g, labels))};
  };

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
  function boundaries(g, from) {
    const {n, m} = g;
    const xe = edges(g.xs), ye = edges(g.ys);
    const bx = [], by = [];
    const differ = (a, b) => from[a] !== from[b] && !g.ridgeAt(a) && !g.ridgeAt(b);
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

  // The cells of the region of one layer that holds `start` (cells joined
  // side by side, off the ridge), marked in `seen`, with the sums of their
  // indices.
  function region(g, from, seen, start) {
    const {n, m} = g;
    const l = from[start];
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
        if (seen[k2] || from[k2] !== l || g.ridgeAt(k2)) continue;
        seen[k2] = 1;
        stack.push(k2);
      }
    }
    return {members: members, si: si, sj: sj};
  }

  // The name of each layer once, at the cell nearest the centre of its
  // largest region (of at least 1/200 of the grid).
  function regionLabels(g, from) {
    const {n, m} = g;
    const total = n * m;
    const seen = new Uint8Array(total);
    const least = Math.max(6, Math.floor(total / 200));
    const largest = new Map();
    for (let start = 0; start < total; ++start) {
      const l = from[start];
      if (seen[start] || l < 0 || g.ridgeAt(start)) continue;
      const r = region(g, from, seen, start);
      if (r.members.length < least) continue;
      if (!largest.has(l) || largest.get(l).members.length < r.members.length) largest.set(l, r);
    }
    const labels = [];
    for (const [l, {members, si, sj}] of largest) {
      const ci = si / members.length, cj = sj / members.length;
      let at = members[0], best = Infinity;
      for (const k of members) {
        const di = (Math.floor(k / m) - ci) / n, dj = (k % m - cj) / m;
        if (di * di + dj * dj < best) { best = di * di + dj * dj; at = k; }
      }
      const i = Math.floor(at / m), j = at % m;
      labels.push({x: g.xs[i], y: g.ys[j], text: P.regionName(g.doc.layers[l]), showarrow: false,
        font: {size: 11, color: '#000'}, bgcolor: 'rgba(255, 255, 255, 0.75)'});
    }
    return labels;
  }

  // The best feasible cell of every launch date, the cells the launch
  // period is made of: shown on the envelope and on an atlas of one layer.
  P.periodTrace = function periodTrace(g, layer) {
    const px = [], py = [];
    g.atlas.launch_period.by_launch.forEach((p, i) => {
      if (p) { px.push(g.xs[i]); py.push(g.ys[p[1]]); }
    });
    return {type: 'scatter', mode: 'markers', x: px, y: py, name: 'Best feasible cell of each launch date',
      hoverinfo: 'skip', visible: layer.envelope || g.doc.layers.length === 1 ? true : 'legendonly',
      marker: {symbol: 'circle', size: 4, color: COLOUR.period}, zelkPeriod: true};
  };
})(window);
