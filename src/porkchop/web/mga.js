// The pages of `zelk mga --html`: a trajectory (the path and the orbits in
// 3-D, the events with their read-outs, tables of events and legs) or a
// flyby atlas (the objective over launch x arrival dates, the best cell).
(function () {
  'use strict';
  const doc = JSON.parse(document.getElementById('zelk-mga-doc').textContent);
  const plot = document.getElementById('zelk-mga-plot');
  const side = document.getElementById('zelk-mga-side');
  document.getElementById('zelk-mga-subtitle').textContent = doc.subtitle;
  const colours = { 1: '#787878', 2: '#cd9614', 3: '#1e64d2', 4: '#c83c28', 5: '#be6e28', 6: '#aa8c46',
    7: '#28aabe', 8: '#283caa' };
  const fixed = (v, d) => (v === null || v === undefined ? '-' : Number(v).toFixed(d));

  function element(tag, text, parent) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  function table(title, head, rows) {
    element('h2', title, side);
    const t = element('table', undefined, side);
    const tr = element('tr', undefined, element('thead', undefined, t));
    head.forEach((h) => element('th', h, tr));
    const body = element('tbody', undefined, t);
    rows.forEach((r) => {
      const row = element('tr', undefined, body);
      r.forEach((c) => element('td', c, row));
    });
    return t;
  }

  function eventText(e) {
    const lines = [e.kind + ': ' + e.name, e.date_utc + ' UTC'];
    if (e.kind !== 'departure') lines.push('V∞ in ' + fixed(e.vinf_in_kms, 4) + ' km/s');
    if (e.kind !== 'arrival') lines.push('V∞ out ' + fixed(e.vinf_out_kms, 4) + ' km/s');
    if (e.kind === 'flyby') {
      lines.push('turn ' + fixed(e.turn_angle_deg, 2) + '°');
      lines.push('periapsis altitude ' + fixed(e.periapsis_altitude_km, 1) + ' km');
    }
    lines.push('Δv ' + fixed(e.dv_kms, 4) + ' km/s');
    return lines.join('<br>');
  }

  function showTrajectory() {
    const t = doc.trajectory;
    const traces = [];
    doc.orbits.forEach((o) => traces.push({ type: 'scatter3d', mode: 'lines', name: o.name + ' orbit', x: o.x, y: o.y,
      z: o.z, line: { color: colours[o.body] || '#888', width: 2 }, hoverinfo: 'name' }));
    doc.legs.forEach((l, k) => traces.push({ type: 'scatter3d', mode: 'lines', name: 'Spacecraft', legendgroup: 'path',
      showlegend: k === 0, x: l.x, y: l.y, z: l.z, line: { color: '#141428', width: 5 }, hoverinfo: 'text',
      hovertext: 'leg ' + (k + 1) + ': ' + l.from + ' – ' + l.to }));
    traces.push({ type: 'scatter3d', mode: 'markers', name: 'Sun', x: [0], y: [0], z: [0],
      marker: { color: '#f5aa00', size: 7 }, hoverinfo: 'name' });
    const ev = t.events;
    const at = doc.events_au;
    traces.push({ type: 'scatter3d', mode: 'markers+text', name: 'Events', x: at.map((r) => r[0]),
      y: at.map((r) => r[1]), z: at.map((r) => r[2]), text: ev.map((e) => e.name),
      textposition: 'top center', hovertext: ev.map(eventText), hoverinfo: 'text',
      marker: { size: 6, color: ev.map((e) => colours[e.body] || '#888'), line: { color: '#000', width: 1 } } });
    if (doc.dsm.length) {
      traces.push({ type: 'scatter3d', mode: 'markers', name: 'Deep-space manoeuvres', x: doc.dsm.map((d) => d.x[0]),
        y: doc.dsm.map((d) => d.y[0]), z: doc.dsm.map((d) => d.z[0]), marker: { size: 5, color: '#dc143c',
          symbol: 'diamond' }, hoverinfo: 'text', hovertext: doc.dsm.map((d) => 'manoeuvre of leg ' + d.leg + '<br>' +
          d.date_utc + ' UTC<br>Δv ' + fixed(d.dv_kms, 4) + ' km/s') });
    }
    const axis = (name) => ({ title: name + ' (AU)' });
    Plotly.newPlot(plot, traces, { margin: { l: 0, r: 0, t: 10, b: 0 }, legend: { x: 0, y: 1 },
      scene: { aspectmode: 'manual', aspectratio: { x: 1, y: 1, z: 0.2 }, xaxis: axis('x'), yaxis: axis('y'), zaxis: axis('z'),
        camera: { eye: { x: 0, y: -0.45, z: 1.25 }, up: { x: 0, y: 1, z: 0 } } } }, { displaylogo: false, responsive: true })
      .then(ready);
    element('h2', 'Objective (' + t.problem.objective + '): ' + fixed(t.objective, 6) + ' ' + t.objective_unit +
      (t.feasible ? '' : ' (not feasible)'), side);
    table('Events', ['Event', 'Body', 'Date (UTC)', 'V∞ in', 'V∞ out', 'Turn °', 'Periapsis alt km', 'Δv km/s'],
      ev.map((e) => [e.kind, e.name, e.date_utc, e.kind === 'departure' ? '-' : fixed(e.vinf_in_kms, 4),
        e.kind === 'arrival' ? '-' : fixed(e.vinf_out_kms, 4), e.kind === 'flyby' ? fixed(e.turn_angle_deg, 2) : '-',
        e.kind === 'flyby' ? fixed(e.periapsis_altitude_km, 1) : '-', fixed(e.dv_kms, 4)]));
    table('Legs', ['Leg', 'Time of flight d', 'Revs', 'Manoeuvre (UTC)', 'Δv km/s'], t.legs.map((l) => [l.from + ' – ' +
      l.to, fixed(l.tof_days, 3), String(l.revolutions), l.dsm_date_utc || '-',
    l.dsm_dv_kms === undefined ? '-' : fixed(l.dsm_dv_kms, 4)]));
    const s = t.totals;
    element('p', 'Total Δv ' + fixed(s.total_dv_kms, 6) + ' km/s (launch ' + fixed(s.launch_dv_kms, 4) + ', flybys ' +
      fixed(s.flyby_dv_kms, 4) + ', manoeuvres ' + fixed(s.dsm_dv_kms, 4) + ', arrival ' + fixed(s.arrival_dv_kms, 4) +
      '); time of flight ' + fixed(s.tof_days, 1) + ' days', side);
    element('h2', 'Decision vector', side);
    element('div', t.decision_vector.join(', '), side).className = 'zelk-mga-vector';
  }

  function showAtlas() {
    const n = doc.launch.utc.length, m = doc.arrival.utc.length;
    // plotly's heatmap: z[row = arrival][column = launch].
    const z = [], text = [];
    for (let j = 0; j < m; j++) {
      z.push([]);
      text.push([]);
      for (let i = 0; i < n; i++) {
        const k = i * m + j;
        z[j].push(doc.objective[k]);
        const f = doc.flybys[k];
        text[j].push(f ? 'flybys ' + f.join(', ') : 'no feasible trajectory');
      }
    }
    const traces = [{ type: 'heatmap', x: doc.launch.utc, y: doc.arrival.utc, z: z, text: text, colorscale: 'Viridis',
      hovertemplate: 'launch %{x}<br>arrival %{y}<br>objective %{z:.4f} ' + doc.unit + '<br>%{text}<extra></extra>',
      colorbar: { title: { text: doc.unit } }, zauto: false, zmin: quantile(doc.objective, 0),
      zmax: quantile(doc.objective, 0.6) }];
    const best = doc.summary.best;
    if (best) {
      traces.push({ type: 'scatter', mode: 'markers', name: 'Best cell', x: [doc.launch.utc[best.i]],
        y: [doc.arrival.utc[best.j]], marker: { symbol: 'cross', size: 14, color: '#c81e1e',
          line: { color: '#fff', width: 1 } }, hovertemplate: 'best: ' + fixed(best.objective, 4) + ' ' + doc.unit +
          '<extra></extra>' });
    }
    Plotly.newPlot(plot, traces, { margin: { l: 90, r: 10, t: 10, b: 60 }, showlegend: false,
      xaxis: { title: { text: 'Launch date (UTC)' } }, yaxis: { title: { text: 'Arrival date (UTC)' } } },
    { displaylogo: false, responsive: true }).then(ready);
    const s = doc.summary;
    element('h2', s.problem.sequence.join(' – ') + ' (' + s.problem.legs + ')', side);
    element('p', s.grid.launch.count + ' launch × ' + s.grid.arrival.count + ' arrival dates, ' + s.feasible_cells +
      ' feasible cells, ' + s.evaluations + ' evaluations in ' + fixed(s.seconds, 2) + ' s on ' + s.threads +
      ' threads', side);
    if (best) {
      table('Best cell', ['', ''], [['objective', fixed(best.objective, 6) + ' ' + doc.unit],
        ['launch', best.launch_utc], ['arrival', best.arrival_utc], ['time of flight', fixed(best.tof_days, 1) + ' d']]
        .concat(best.flyby_dates_utc.map((d, k) => ['flyby ' + (k + 1) + ' (' + s.problem.sequence[k + 1] + ')', d])));
      element('h2', 'Decision vector (zelk mga --evaluate)', side);
      element('div', best.decision_vector.join(','), side).className = 'zelk-mga-vector';
    }
  }

  // What the tests and a reader's script wait for.
  function ready() {
    plot.dataset.ready = 'true';
  }

  function quantile(values, q) {
    const v = values.filter((x) => x !== null).sort((a, b) => a - b);
    return v.length ? v[Math.floor(q * (v.length - 1))] : undefined;
  }

  if (doc.format === 'zelk-mga-trajectory') showTrajectory();
  else showAtlas();
  window.zelkMgaPage = { doc: doc, plot: plot };
})();
