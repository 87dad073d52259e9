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
  // what a heat map would show should plotly fail to contour one. With
  // `label` ({into: P.contourLabels(), per, suffix, rank}) the levels are
  // labelled by P.placeLabels, once for all the pieces, and plotly labels
  // none.
  P.contours = function contours(g, name, z, lv, colour, width, extra, label) {
    const own = label !== undefined && lv !== null;
    if (own) label.into.asked.push({z: z, lv: lv, colour: colour, suffix: label.suffix || '', per: label.per || 3,
      rank: label.rank || 0});
    return pieces(g, z, {i0: 0, i1: g.n - 1, j0: 0, j1: g.m - 1}, []).map((part) => Object.assign({
      type: 'contour', x: part.x, y: part.y, z: part.z, name: name, showscale: false, showlegend: false,
      zelkField: name,
      autocontour: lv === null, contours: Object.assign({coloring: 'lines', showlabels: !own,
        labelfont: {size: 10, color: colour}}, lv || {}),
      colorscale: [[0, colour], [1, colour]], line: {width: width, smoothing: 0},
      connectgaps: false, hoverongaps: false, hoverinfo: 'skip',
    }, extra || {}));
  };

  // The labels of a layer's contour levels, as annotations: plotly labels
  // each trace's lines on its own, and a field is drawn as several traces
  // (its pieces, an atlas's layers), so its labels would repeat where they
  // meet. Here each level gets a few labels spread along its lines, none
  // over another label. `boxes` the room taken, in fractions of the plot.
  P.contourLabels = function contourLabels() {
    return {list: [], boxes: [], placed: new Map(), asked: []};
  };

  // The labels asked for (P.contours), by rank (the lower first: the
  // levels that matter most get the room), as a list of annotations.
  P.placeLabels = function placeLabels(g, labels) {
    const asked = labels.asked.map((a, k) => [a, k]).sort((p, q) => p[0].rank - q[0].rank || p[1] - q[1]);
    for (const [a] of asked) labelLevels(g, labels, a.z, a.lv, a.colour, a.suffix, a.per);
    labels.asked = [];
    return labels.list;
  };

  // The plot's size in pixels the labels are fitted to (the page's plot at
  // its usual width); only their spacing depends on it.
  const LABEL_PLOT = {w: 760, h: 420};

  // The room of a label of `chars` characters at (u, v), in fractions.
  function labelBox(u, v, chars, size) {
    const w = (0.62 * chars + 0.8) * size / LABEL_PLOT.w, h = 1.5 * size / LABEL_PLOT.h;
    return {x0: u - 0.5 * w, x1: u + 0.5 * w, y0: v - 0.5 * h, y1: v + 0.5 * h};
  }

  // The room of annotation `a` (at x, y of the plot's axes) taken in labels.
  P.takeRoom = function takeRoom(g, labels, a) {
    const {n, m, xs, ys} = g;
    const u = (a.x - xs[0]) / (xs[n - 1] - xs[0] || 1), v = (a.y - ys[0]) / (ys[m - 1] - ys[0] || 1);
    labels.boxes.push(labelBox(u, v, String(a.text).length, a.font && a.font.size || 10));
  };

  // The room of the time-of-flight labels (the text trace of P.tofTraces).
  P.takeTextRoom = function takeTextRoom(g, labels, trace) {
    for (let k = 0; k < trace.x.length; ++k) P.takeRoom(g, labels, {x: trace.x[k], y: trace.y[k], text: trace.text[k]});
  };

  const overlaps = (a, b) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;

  // The places where z crosses level l on a lattice of about 160 cells
  // along the longer side: [u, v, x, y] with u, v the fractions of the plot.
  function crossings(g, z, l) {
    const {n, m, xs, ys} = g;
    const step = Math.max(1, Math.floor(Math.max(n, m) / 160));
    const fu = (x) => (x - xs[0]) / (xs[n - 1] - xs[0] || 1), fv = (y) => (y - ys[0]) / (ys[m - 1] - ys[0] || 1);
    const at = [];
    for (let i = 0; i + step < n; i += step) {
      for (let j = 0; j + step < m; j += step) {
        const a = z[j][i];
        if (a === null) continue;
        const b = z[j][i + step], c = z[j + step][i];
        let x, y;
        if (b !== null && (a - l) * (b - l) < 0) {
          x = xs[i] + (l - a) / (b - a) * (xs[i + step] - xs[i]);
          y = ys[j];
        } else if (c !== null && (a - l) * (c - l) < 0) {
          x = xs[i];
          y = ys[j] + (l - a) / (c - a) * (ys[j + step] - ys[j]);
        } else {
          continue;
        }
        at.push([fu(x), fv(y), x, y]);
      }
    }
    return at;
  }

  // Labels of the levels lv ({start, end, size}) of z into `labels`: up to
  // `most` a level, a quarter of the plot apart, visited in a scattered
  // but fixed order so that they spread along the lines. A level keeps its
  // labels across the calls for the same colour (an atlas's layers).
  function labelLevels(g, labels, z, lv, colour, suffix, most) {
    if (!(g.n >= 2 && g.m >= 2) || !(lv.size > 0)) return;
    // The decimals of the first level and the step (28.5 and 2.5: 1), so
    // every level reads as it is.
    const decimals = (x) => {
      let d = 0;
      while (d < 6 && Math.abs(x * 10 ** d - Math.round(x * 10 ** d)) > 1e-6 * Math.max(1, Math.abs(x))) ++d;
      return d;
    };
    const digits = Math.max(decimals(lv.size), decimals(lv.start));
    for (let l = lv.start; l <= lv.end + 1e-9 * lv.size; l += lv.size) {
      const text = String(Number(l.toFixed(digits))) + suffix;
      // A level's labels anywhere keep apart; each field (an atlas layer's)
      // labels its own lines.
      const key = colour + ' ' + text;
      const near = labels.placed.get(key) || [];
      labels.placed.set(key, near);
      const at = crossings(g, z, l);
      let mine = 0;
      for (let t = 0; t < at.length && mine < most; ++t) {
        const [u, v, x, y] = at[(t * 7919) % at.length];
        if (near.some(([pu, pv]) => (u - pu) * (u - pu) + (v - pv) * (v - pv) < 0.0625)) continue;
        const b = labelBox(u, v, text.length, 10);
        if (b.x0 < 0 || b.x1 > 1 || b.y0 < 0 || b.y1 > 1 || labels.boxes.some((o) => overlaps(b, o))) continue;
        labels.boxes.push(b);
        near.push([u, v]);
        ++mine;
        labels.list.push({x: x, y: y, text: text, showarrow: false, font: {size: 10, color: colour},
          bgcolor: 'rgba(255, 255, 255, 0.85)', borderpad: 0, zelkContourLabel: true});
      }
    }
  }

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
  // the solved cells, their legend, the times of flight; {traces, labels}
  // as P.atlasTraces.
  P.plainTraces = function plainTraces(g, layer) {
    const lv = layer.cells.launch_vinf_kms;
    const av = layer.cells.arrival_vinf_kms;
    const has = (k) => !Number.isNaN(lv[k]);
    const c3 = P.zGrid(g, has, (k) => lv[k] * lv[k]);
    const vinf = P.zGrid(g, has, (k) => av[k]);
    const labels = P.contourLabels();
    const traces = [P.pointerGrid(g)].concat(infeasibleTraces(g, layer), [
      ...P.contours(g, 'Arrival V∞, km/s', vinf, P.levels(av, 0.5, 8), COLOUR.vinf, 1, undefined,
        {into: labels, per: 2, rank: 2}),
      ...P.contours(g, 'Launch C3, km²/s²', c3, P.levels(Array.from(lv, (x) => x * x), 0.5, 10),
        COLOUR.c3, 1.6, undefined, {into: labels, per: 3, rank: 0}),
      P.legendLine('Launch C3, km²/s²', COLOUR.c3, 1.6),
      P.legendLine('Arrival V∞, km/s', COLOUR.vinf, 1),
    ]);
    const tof = P.tofTraces(g);
    P.takeTextRoom(g, labels, tof[1]);
    return {traces: traces.concat(tof), labels: P.placeLabels(g, labels)};
  };
})(window);
