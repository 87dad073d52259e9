// An atlas's summary under the plot, as the command's summary gives it: the
// constraints, each layer's cells with a transfer, feasible cells and least
// feasible launch C3, the best cells overall, and the launch period.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop;
  const element = P.element;

  // The texts the summary's lines share: a cell's launch C3 and its dates.
  function cellWords(g) {
    const doc = g.doc;
    return {
      c3Of: (layer, i, j) => {
        const v = doc.layers[layer].cells.launch_vinf_kms[i * g.m + j];
        return (v * v).toFixed(3);
      },
      dates: (i, j) => 'launch ' + doc.launch.utc[i] + ', arrival ' + doc.arrival.utc[j] + ', ' +
        (doc.arrival.jd[j] - doc.launch.jd[i]).toFixed(1) + ' days',
    };
  }

  // The table of the layers (the envelope left out).
  function layerTable(g, box, words) {
    const t = box.appendChild(element('table', {id: 'zelk-layers'}));
    const h = t.appendChild(element('thead')).appendChild(element('tr'));
    ['Layer', 'Cells with a transfer', 'Feasible', 'Least feasible launch C3, km²/s²'].forEach(
      (x) => h.appendChild(element('th', {}, x)));
    const tb = t.appendChild(element('tbody'));
    g.doc.layers.forEach((l, k) => {
      if (l.envelope) return;
      const r = tb.appendChild(element('tr', {'data-layer': P.layerCode(l)}));
      r.appendChild(element('td', {}, l.name));
      r.appendChild(element('td', {}, String(l.solved)));
      r.appendChild(element('td', {}, String(l.feasible)));
      r.appendChild(element('td', {}, l.least_c3
        ? words.c3Of(k, l.least_c3.i, l.least_c3.j) + ': ' + words.dates(l.least_c3.i, l.least_c3.j) : ''));
    });
  }

  // The best cells over every layer: the least feasible launch C3 and, for
  // another objective, the best feasible cell by it.
  function bestLines(g, line, words) {
    const {doc, atlas} = g;
    const {c3Of, dates} = words;
    const least = atlas.least_c3;
    line('zelk-least', least
      ? 'Least feasible launch C3 ' + c3Of(least.layer, least.i, least.j) + ' km²/s² (layer ' +
        P.layerCode(doc.layers[least.layer]) + '): ' + dates(least.i, least.j)
      : 'No cell is feasible');
    if (atlas.objective !== 'launch' && atlas.best) {
      const b = atlas.best;
      const value = doc.layers[b.layer].cells[atlas.objective === 'arrival' ? 'arrival_vinf_kms'
        : 'total_vinf_kms'][b.i * g.m + b.j];
      line('zelk-best', 'Best feasible cell by ' + P.OBJECTIVE_WORDS[atlas.objective] + ', ' + value.toFixed(4) +
        ' km/s, launch C3 ' + c3Of(b.layer, b.i, b.j) + ' km²/s² (layer ' + P.layerCode(doc.layers[b.layer]) +
        '): ' + dates(b.i, b.j));
    }
  }

  // The launch period and its longest run of feasible launch dates.
  function periodLines(g, line) {
    const utc = g.doc.launch.utc;
    const lp = g.atlas.launch_period;
    const words = P.OBJECTIVE_WORDS[g.atlas.objective];
    if (lp.first === null) {
      line('zelk-period', 'Launch period (' + words + '): no launch date has a feasible cell');
      return;
    }
    line('zelk-period', 'Launch period (' + words + '): first feasible launch ' + utc[lp.first] +
      ', last ' + utc[lp.last]);
    line('zelk-run', 'Longest run of feasible launch dates: ' + utc[lp.run_first] + ' to ' +
      utc[lp.run_last] + ', ' + lp.run_dates + ' launch dates, ' + P.shortest(lp.run_days) +
      ' days, largest launch C3 ' + lp.run_max_c3_km2s2.toFixed(3) + ' km²/s²');
    // A period that reaches an edge of the grid may go on beyond it.
    const cut = lp.cut_by_grid || {};
    const edges = [cut.start ? 'start' : null, cut.end ? 'end' : null].filter((e) => e);
    if (edges.length)
      line('zelk-period-cut', 'The launch period reaches the ' + edges.join(' and the ') +
        ' of the grid and may go on beyond it: widen the launch or arrival dates to see where it ends.');
  }

  // The atlas's best cells per layer and overall and its launch period.
  P.summarySection = function summarySection(g) {
    const box = element('section', {id: 'zelk-summary', class: 'zelk-summary'});
    const words = cellWords(g);
    const line = (id, text) => box.appendChild(element('p', {id: id}, text));
    box.appendChild(element('h2', {}, 'Layers, best cells and the launch period'));
    line('zelk-constraints', 'Constraints: ' + P.constraintsText(g.atlas.constraints) + '. Cells within ' +
      P.shortest(g.atlas.ridge_deg) + '° of a 180° transfer angle are masked.');
    layerTable(g, box, words);
    bestLines(g, line, words);
    periodLines(g, line);
    return box;
  };
})(window);
