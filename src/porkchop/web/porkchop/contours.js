// The porkchop's contours: round levels, the contour traces of launch C3
// and arrival V-infinity, their legend entries, the lines of constant time
// of flight, shadings of cells, and the traces of a plain scan's grid.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop;
  const COLOUR = P.COLOUR;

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
  P.levels = function levels(values, upper, count, cap) {
    const v = Array.from(values).filter(Number.isFinite).sort((a, b) => a - b);
    if (v.length === 0) return null;
    const lo = v[0];
    let hi = v[Math.floor(upper * (v.length - 1))];
    if (cap !== null && cap !== undefined && cap > lo) hi = cap;
    const size = niceStep((hi - lo) / count);
    const start = Math.floor(lo / size + 1) * size;
    const n = Math.max(0, Math.floor((hi + 0.5 * size - start) / size + 1e-9));
    return {start: start, end: start + n * size, size: size};
  };

  // The part of z[j][i] within columns i0..i1 and rows j0..j1 that holds
  // numbers, with a cell of empties around it: {z, x, y, i0, j0}, or null
  // when it holds no number.
  function cropped(g, z, box) {
    let i0 = Infinity, i1 = -1, j0 = Infinity, j1 = -1;
    for (let j = box.j0; j <= box.j1; ++j) {
      const row = z[j];
      for (let i = box.i0; i <= box.i1; ++i) {
        if (row[i] === null) continue;
        if (i < i0) i0 = i;
        if (i > i1) i1 = i;
        if (j < j0) j0 = j;
        if (j > j1) j1 = j;
      }
    }
    if (i1 < 0) return null;
    i0 = Math.max(box.i0, i0 - 1); j0 = Math.max(box.j0, j0 - 1);
    i1 = Math.min(box.i1, i1 + 1); j1 = Math.min(box.j1, j1 + 1);
    const rows = [];
    for (let j = j0; j <= j1; ++j) rows.push(z[j].slice(i0, i1 + 1));
    return {z: rows, x: g.xs.slice(i0, i1 + 1), y: g.ys.slice(j0, j1 + 1), i0: i0, j0: j0, i1: i1, j1: j1};
  }

  // The pieces of z plotly can contour: the part that holds numbers, or
  // where its gaps are too wide for plotly (see P.contourable) or most of
  // it, its halves across the longer side, sharing their middle column or
  // row so that the lines meet. A piece too small to split further is kept
  // as it is.
  function pieces(g, z, box, out) {
    const part = cropped(g, z, box);
    if (part === null) return out;
    const wide = part.i1 - part.i0, tall = part.j1 - part.j0;
    // Plotly fills every gap cell by relaxation before it contours, which
    // takes long where gaps are most of a piece (a diagonal band in its
    // box): such pieces are split too.
    let empty = 0;
    for (const row of part.z) for (const v of row) if (v === null) ++empty;
    const mostlyNumbers = empty < 0.25 * (wide + 1) * (tall + 1);
    if ((mostlyNumbers && P.contourable(part.z)) || Math.max(wide, tall) < 24) {
      out.push(part);
      return out;
    }
    if (wide >= tall) {
      const mid = part.i0 + (wide >> 1);
      pieces(g, z, {i0: part.i0, i1: mid, j0: part.j0, j1: part.j1}, out);
      pieces(g, z, {i0: mid, i1: part.i1, j0: part.j0, j1: part.j1}, out);
    } else {
      const mid = part.j0 + (tall >> 1);
      pieces(g, z, {i0: part.i0, i1: part.i1, j0: part.j0, j1: mid}, out);
      pieces(g, z, {i0: part.i0, i1: part.i1, j0: mid, j1: part.j1}, out);
    }
    return out;
  }

  // Whether plotly's contour code can fill the gaps of z: it weighs an empty
  // cell by its neighbours' weights over 20, ring by ring away from the
  // numbers, so an empty cell some 240 rings away gets a weight of 0 and
  // the contouring throws ("findEmpties iterated with no new neighbors").
  // Breadth-first distances from the numbers say whether any cell is that
  // far.
  P.MAX_GAP_RINGS = 200;
  P.contourable = function contourable(z) {
    const m = z.length, n = m ? z[0].length : 0;
    const dist = new Int32Array(n * m).fill(-1);
    let queue = [];
    for (let j = 0; j < m; ++j) for (let i = 0; i < n; ++i) if (z[j][i] !== null) { dist[j * n + i] = 0; queue.push(j * n + i); }
    if (queue.length === 0) return false;
    let empties = n * m - queue.length;
    for (let ring = 1; queue.length && empties > 0; ++ring) {
      if (ring > P.MAX_GAP_RINGS) return false;
      const next = [];
      for (const k of queue) {
        const j = Math.floor(k / n), i = k - j * n;
        for (const q of [i > 0 ? k - 1 : -1, i + 1 < n ? k + 1 : -1, j > 0 ? k - n : -1, j + 1 < m ? k + n : -1]) {
          if (q < 0 || dist[q] >= 0) continue;
          dist[q] = ring;
          --empties;
          next.push(q);
        }
      }
      queue = next;
    }
    return true;
  };

  // The contour traces of z[j][i] (null where a cell has none): one per
  // piece of the cells that hold numbers (see pieces); `zelkField` names
  // what a heat map would show should plotly fail to contour one.
  P.contours = function contours(g, name, z, lv, colour, width, extra) {
    return pieces(g, z, {i0: 0, i1: g.n - 1, j0: 0, j1: g.m - 1}, []).map((part) => Object.assign({
      type: 'contour', x: part.x, y: part.y, z: part.z, name: name, showscale: false, showlegend: false,
      zelkField: name,
      autocontour: lv === null, contours: Object.assign({coloring: 'lines', showlabels: true,
        labelfont: {size: 10, color: colour}}, lv || {}),
      colorscale: [[0, colour], [1, colour]], line: {width: width, smoothing: 0},
      connectgaps: false, hoverongaps: false, hoverinfo: 'skip',
    }, extra || {}));
  };

  // A transparent heat map over every cell: what the pointer's events come
  // from, whatever is drawn (or fails to be drawn) above it.
  P.pointerGrid = function pointerGrid(g) {
    const row = new Array(g.n).fill(0);
    const z = new Array(g.m);
    for (let j = 0; j < g.m; ++j) z[j] = row;
    return {type: 'heatmap', x: g.xs, y: g.ys, z: z, opacity: 0, showscale: false, hoverinfo: 'none',
      showlegend: false, zelkGrid: true};
  };

  // The heat map that stands for a contour trace plotly could not draw: the
  // same field, cell by cell.
  P.fieldHeatmap = function fieldHeatmap(trace) {
    const vinf = /V∞/.test(trace.name);
    return {type: 'heatmap', x: trace.x, y: trace.y, z: trace.zelkSource || trace.z, name: trace.name + ' (heat map)',
      colorscale: vinf ? [[0, 'rgba(200,30,30,0.05)'], [1, 'rgba(200,30,30,0.6)']] : 'Viridis',
      reversescale: !vinf, showscale: !vinf, hoverinfo: 'skip', showlegend: false, zelkFallback: true,
      colorbar: vinf ? undefined : {title: {text: 'C3 (heat map)<br>km²/s²', side: 'top'}, thickness: 12, len: 0.55,
        x: 1.13}};
  };

  // Lines of constant time of flight, arrival = launch + T, with labels.
  P.tofTraces = function tofTraces(g) {
    const doc = g.doc, toMs = P.toMs;
    const x0 = doc.launch.jd[0], x1 = doc.launch.jd[g.n - 1];
    const y0 = doc.arrival.jd[0], y1 = doc.arrival.jd[g.m - 1];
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
  };

  // Legend entries for the two contour families.
  P.legendLine = (name, colour, width) => ({
    type: 'scatter', mode: 'lines', x: [null], y: [null], name: name, hoverinfo: 'skip',
    line: {color: colour, width: width},
  });

  // A shading of the cells where `inside(k)` holds, under the contours.
  P.shading = function shading(g, name, colour, inside, extra) {
    const z = P.zGrid(g, inside, () => 1);
    return Object.assign({type: 'heatmap', x: g.xs, y: g.ys, z: z, colorscale: [[0, colour], [1, colour]],
      showscale: false, hoverinfo: 'skip', name: name, showlegend: true}, extra || {});
  };

  // A layer's `infeasible` (1 where a cell breaks a constraint, launch-major
  // like the cells) shades those cells under the contours.
  function infeasibleTraces(g, layer) {
    if (!layer.infeasible) return [];
    return [P.shading(g, 'Infeasible', COLOUR.infeasible, (k) => layer.infeasible[k] === 1 && !g.ridgeAt(k),
      {zelkInfeasible: true})];
  }

  // The traces of a plain scan's cells: the contours of both families over
  // the solved cells, their legend, the times of flight.
  P.plainTraces = function plainTraces(g, layer) {
    const lv = layer.cells.launch_vinf_kms;
    const av = layer.cells.arrival_vinf_kms;
    const has = (k) => !Number.isNaN(lv[k]);
    const c3 = P.zGrid(g, has, (k) => lv[k] * lv[k]);
    const vinf = P.zGrid(g, has, (k) => av[k]);
    return [P.pointerGrid(g)].concat(infeasibleTraces(g, layer), [
      ...P.contours(g, 'Arrival V∞, km/s', vinf, P.levels(av, 0.5, 8), COLOUR.vinf, 1),
      ...P.contours(g, 'Launch C3, km²/s²', c3, P.levels(Array.from(lv, (x) => x * x), 0.5, 10),
        COLOUR.c3, 1.6),
      P.legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6),
      P.legendLine('Arrival V∞, km/s', COLOUR.vinf, 1),
    ]).concat(P.tofTraces(g));
  };
})(window);
