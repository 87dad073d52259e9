// The read-out beside the plot: the table of every CSV column of the cell
// under the pointer and of the pinned cell, the pinned cell's note, the
// command line that prints its full report and the button that copies it,
// and the cell a plotly event points at.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop;
  const element = P.element;

  // What each CSV column holds, in words with its unit.
  const LABELS = {
    launch_jd: 'Launch, Julian date', launch_utc: 'Launch (UTC)', arrival_jd: 'Arrival, Julian date',
    arrival_utc: 'Arrival (UTC)', tof_days: 'Time of flight, days', launch_vinf_kms: 'Launch V∞, km/s',
    launch_c3_km2s2: 'Launch C3, km²/s²', launch_dla_b1950_deg: 'Launch declination DLA (B1950), °',
    launch_rla_b1950_deg: 'Launch right ascension RLA (B1950), °',
    launch_dla_j2000_deg: 'Launch declination DLA (J2000), °',
    launch_rla_j2000_deg: 'Launch right ascension RLA (J2000), °', arrival_vinf_kms: 'Arrival V∞, km/s',
    arrival_c3_km2s2: 'Arrival C3, km²/s²', total_vinf_kms: 'Launch + arrival V∞, km/s',
    transfer_type: 'Transfer type (1: under 180°, 2: over 180°)', revs: 'Revolutions',
    branch: 'Branch (1: smaller a, 2: larger a)', feasible: 'Feasible (1: meets the constraints)',
    near_180: 'Near a 180° transfer (1: masked)',
  };
  P.LABELS = LABELS;

  // The table: a row per CSV column (its words, the CSV name in small
  // text), its cells for the pointer and the pin.
  function cellTable(g, side) {
    const table = side.appendChild(element('table', {id: 'zelk-cells'}));
    const head = table.appendChild(element('thead')).appendChild(element('tr'));
    const pinnedHead = element('th', {id: 'zelk-pinned-head'}, 'Pinned');
    [element('th', {}, 'Full precision'), element('th', {}, 'Under the pointer'), pinnedHead].forEach(
      (t) => head.appendChild(t));
    const body = table.appendChild(element('tbody'));
    const hover = {};
    const pinned = {};
    for (const c of g.columns) {
      const row = body.appendChild(element('tr', {'data-field': c}));
      const th = row.appendChild(element('th', {title: c}, LABELS[c] || c));
      th.appendChild(element('small', {class: 'zelk-csv-name'}, c));
      hover[c] = row.appendChild(element('td', {class: 'zelk-hover'}));
      pinned[c] = row.appendChild(element('td', {class: 'zelk-pinned'}));
    }
    return {hover: hover, pinned: pinned, pinnedHead: pinnedHead};
  }

  // The copy button: the clipboard where the page may write it, else the
  // command selected for the reader to copy.
  function copyButton(box, command) {
    const copy = box.appendChild(element('button', {id: 'zelk-copy', type: 'button'}, 'Copy command'));
    copy.disabled = true;
    function selectCommand() {
      const range = document.createRange();
      range.selectNodeContents(command);
      const sel = global.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      copy.textContent = 'Selected: press Ctrl+C';
    }
    copy.addEventListener('click', () => {
      const text = command.textContent;
      if (navigator.clipboard && global.isSecureContext) {
        navigator.clipboard.writeText(text).then(() => { copy.textContent = 'Copied'; }, () => selectCommand());
      } else {
        selectCommand();
      }
    });
    return copy;
  }

  // The aside of the page: {hover, pinned} cells of the table by column,
  // and the pinned cell's note, command and copy button.
  P.readout = function readout(g, root) {
    const side = root.appendChild(element('aside', {class: 'zelk-side'}));
    const cells = cellTable(g, side);
    const box = side.appendChild(element('section', {id: 'zelk-pin'}));
    box.appendChild(element('h2', {}, 'Pinned cell'));
    const note = box.appendChild(element('p', {id: 'zelk-pin-note'},
      'Click a cell to pin it; the command below prints its full report.'));
    const command = box.appendChild(element('pre', {id: 'zelk-command', class: 'zelk-command'}));
    const copy = copyButton(box, command);
    const tip = document.body.appendChild(element('div', {id: 'zelk-tip', class: 'zelk-tip'}));
    tip.hidden = true;
    return {hover: cells.hover, pinned: cells.pinned, pinnedHead: cells.pinnedHead, note: note, command: command,
      copy: copy, tip: tip};
  };

  // The tooltip at the pointer: the cell's main numbers, rounded to what a
  // reader compares (C3 to 0.01 km²/s², angles to 0.1°, dates to the
  // minute), or hidden.
  P.showTip = function showTip(g, panel, values, where, layerName) {
    const tip = panel.tip;
    if (!values || values.launch_utc === undefined) { tip.hidden = true; return; }
    const n = (text, digits) => (text === '' ? '–' : Number(text).toFixed(digits));
    const minute = (utc) => utc.slice(0, 16).replace('T', ' ');
    const lines = ['Launch ' + minute(values.launch_utc) + ' UTC', 'Arrival ' + minute(values.arrival_utc) + ' UTC',
      'Time of flight ' + n(values.tof_days, 1) + ' d'];
    if (values.transfer_type === '') {
      lines.push('No transfer');
    } else {
      lines.push('Launch C3 ' + n(values.launch_c3_km2s2, 2) + ' km²/s²',
        'DLA ' + n(values.launch_dla_j2000_deg, 1) + '°, RLA ' + n(values.launch_rla_j2000_deg, 1) + '° (J2000)',
        'Arrival V∞ ' + n(values.arrival_vinf_kms, 2) + ' km/s',
        'Type ' + (values.transfer_type === '1' ? 'I' : 'II') + (layerName ? ', layer ' + layerName : ''));
      if (values.feasible === '0') lines.push('Infeasible');
    }
    tip.textContent = '';
    for (const l of lines) tip.appendChild(element('div', {}, l));
    tip.hidden = false;
    const x = where.x + 16, y = where.y + 16;
    const w = tip.offsetWidth, h = tip.offsetHeight;
    tip.style.left = (x + w > global.innerWidth ? where.x - w - 12 : x) + global.scrollX + 'px';
    tip.style.top = (y + h > global.innerHeight ? where.y - h - 12 : y) + global.scrollY + 'px';
  };

  P.fillColumn = function fillColumn(g, cells, values) {
    for (const c of g.columns) cells[c].textContent = values ? values[c] : '';
  };

  // The note on the pinned cell: where it is and which report the command
  // prints, if any.
  function pinNote(g, values, cell, iopt) {
    const {layer, reachable} = cell;
    const where = 'Launch ' + values.launch_utc + ', arrival ' + values.arrival_utc + ', type ' +
      values.transfer_type + ' transfer' + (g.atlas ? ', layer ' + layer.name : '') + '.';
    // NREV = +k reaches the other solution here.
    const other = 'A data file with NREV = ' + layer.nrev + ' evaluates the other solution of ' + layer.revs +
      (layer.revs === 1 ? ' revolution' : ' revolutions') + ' (branch 1) at these dates';
    if (values.transfer_type === '') return 'No transfer at ' + values.launch_utc + ' to ' + values.arrival_utc + '.';
    if (!reachable && iopt === 4) {
      return where + ' ' + other + ', so no command line prints this transfer\'s report; its ' +
        'numbers are those of the table.';
    }
    if (!reachable) return where + ' ' + other + ': the date search below starts from that one. The full report:';
    return where + ' The full report:';
  }

  // The pinned cell's command line (none where no report is the cell's)
  // and note, for the IOPT of a click. `cell` is P.cellLayer's.
  P.showCommand = function showCommand(g, panel, values, cell, iopt) {
    const solved = values.transfer_type !== '';
    const shown = solved && (cell.reachable || iopt !== 4);
    panel.command.textContent = shown ? P.commandLine(g.doc, cell.layer, values, iopt) : '';
    panel.copy.disabled = !shown;
    panel.copy.textContent = 'Copy command';
    panel.note.textContent = pinNote(g, values, cell, iopt);
  };

  // The grid cell of a hover or click event: from a contour trace, or the
  // least-C3 mark, which covers its cell.
  P.cellOf = function cellOf(event) {
    for (const p of event.points || []) {
      if (!p.data) continue;
      if (p.data.zelkCell) return p.data.zelkCell;
      if (p.data.zelkGrid && Array.isArray(p.pointNumber)) {
        const o = p.data.zelkOffset || {i: 0, j: 0};
        return {i: p.pointNumber[1] + o.i, j: p.pointNumber[0] + o.j};
      }
    }
    return null;
  };
})(window);
