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
      else from[k] = layer.cells.launch_vinf_kms[k] === null ? -1 : index;
    }
    return from;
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
    if (g.constrained) out.push(P.shading(g, 'Infeasible', COLOUR.infeasible, infeasible, {zelkInfeasible: true}));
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
  function layerContours(g, from) {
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
      const keep = (k) => c.launch_vinf_kms[k] !== null && !g.ridgeAt(k) && near(k, l);
      traces.push(P.contour(g, 'Arrival V∞, km/s', P.zGrid(g, keep, (k) => c.arrival_vinf_kms[k]), vinfLevels,
        COLOUR.vinf, 1));
      traces.push(P.contour(g, 'Launch C3, km²/s²',
        P.zGrid(g, keep, (k) => c.launch_vinf_kms[k] * c.launch_vinf_kms[k]), c3Levels, COLOUR.c3, 1.6));
    }
    return {traces: traces, present: present};
  }

  // An atlas layer, or the envelope: {traces, labels}, the labels the
  // names of the envelope's regions (undefined for a layer).
  P.atlasTraces = function atlasTraces(g, layer) {
    const from = drawnFrom(g, layer);
    const contours = layerContours(g, from);
    const out = maskTraces(g, from).concat(contours.traces);
    const present = contours.present;
    // A layer without a transfer anywhere still answers the pointer.
    if (present.size === 0) {
      out.push({type: 'heatmap', x: g.xs, y: g.ys, z: P.zGrid(g, () => true, () => 0), opacity: 0, showscale: false,
        hoverinfo: 'none', showlegend: false, zelkGrid: true});
    }
    out.push(P.legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6), P.legendLine('Arrival V∞, km/s', COLOUR.vinf, 1));
    let labels;
    if (layer.envelope && present.size > 1) {
      out.push(boundaries(g, from));
      labels = regionLabels(g, from);
    }
    return {traces: out.concat(P.tofTraces(g)), labels: labels};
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

  // The names of the regions of one layer of at least 1/200 of the grid,
  // each at its cell nearest the region's centre, none crowding another.
  function regionLabels(g, from) {
    const {n, m} = g;
    const total = n * m;
    const seen = new Uint8Array(total);
    const least = Math.max(6, Math.floor(total / 200));
    const placed = [];
    const labels = [];
    for (let start = 0; start < total; ++start) {
      const l = from[start];
      if (seen[start] || l < 0 || g.ridgeAt(start)) continue;
      const {members, si, sj} = region(g, from, seen, start);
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
