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
    const v = values.filter(Number.isFinite).sort((a, b) => a - b);
    if (v.length === 0) return null;
    const lo = v[0];
    let hi = v[Math.floor(upper * (v.length - 1))];
    if (cap !== null && cap !== undefined && cap > lo) hi = cap;
    const size = niceStep((hi - lo) / count);
    const start = Math.floor(lo / size + 1) * size;
    const n = Math.max(0, Math.floor((hi + 0.5 * size - start) / size + 1e-9));
    return {start: start, end: start + n * size, size: size};
  };

  P.contour = function contour(g, name, z, lv, colour, width) {
    return {
      type: 'contour', x: g.xs, y: g.ys, z: z, name: name, showscale: false, showlegend: false,
      autocontour: lv === null, contours: Object.assign({coloring: 'lines', showlabels: true,
        labelfont: {size: 10, color: colour}}, lv || {}),
      colorscale: [[0, colour], [1, colour]], line: {width: width, smoothing: 0},
      connectgaps: false, hoverongaps: true, hoverinfo: 'none', zelkGrid: true,
    };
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
    const has = (k) => lv[k] !== null;
    const c3 = P.zGrid(g, has, (k) => lv[k] * lv[k]);
    const vinf = P.zGrid(g, has, (k) => av[k]);
    return infeasibleTraces(g, layer).concat([
      P.contour(g, 'Arrival V∞, km/s', vinf, P.levels(av, 0.5, 8), COLOUR.vinf, 1),
      P.contour(g, 'Launch C3, km²/s²', c3, P.levels(lv.map((x) => (x === null ? null : x * x)), 0.5, 10),
        COLOUR.c3, 1.6),
      P.legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6),
      P.legendLine('Arrival V∞, km/s', COLOUR.vinf, 1),
    ]).concat(P.tofTraces(g));
  };
})(window);
