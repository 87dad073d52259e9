// The read-out beside the plot: the table of every CSV column of the cell
// under the pointer and of the pinned cell, the pinned cell's note, the
// command line that prints its full report and the button that copies it,
// and the cell a plotly event points at.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop;
  const element = P.element;

  // The table: a row per CSV column, its cells for the pointer and the pin.
  function cellTable(g, side) {
    const table = side.appendChild(element('table', {id: 'zelk-cells'}));
    const head = table.appendChild(element('thead')).appendChild(element('tr'));
    ['Column', 'Under the pointer', 'Pinned'].forEach((t) => head.appendChild(element('th', {}, t)));
    const body = table.appendChild(element('tbody'));
    const hover = {};
    const pinned = {};
    for (const c of g.columns) {
      const row = body.appendChild(element('tr', {'data-field': c}));
      row.appendChild(element('th', {}, c));
      hover[c] = row.appendChild(element('td', {class: 'zelk-hover'}));
      pinned[c] = row.appendChild(element('td', {class: 'zelk-pinned'}));
    }
    return {hover: hover, pinned: pinned};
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
    return {hover: cells.hover, pinned: cells.pinned, note: note, command: command, copy: copy};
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
      if (p.data.zelkGrid && Array.isArray(p.pointNumber)) return {i: p.pointNumber[1], j: p.pointNumber[0]};
    }
    return null;
  };
})(window);
