// The porkchop page's numbers and words: the CSV's text of a double, dates,
// shell words, the command line of a cell, what the cells were computed
// with, the names of layers and constraints, and the page's colours. The
// first of the page script's modules (porkchop.js is them one after the
// other, see cmake/ZelkWebAssets.cmake): it makes the ZelkPorkchop object
// the others add to.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop = {};

  const JD_UNIX = 2440587.5;  // Julian date of 1970-01-01T00:00:00 UTC
  P.COLOUR = {
    c3: '#0046c8',
    vinf: '#c81e1e',
    tof: '#5a5a5a',
    dla: '#7a2a9a',
    least: '#009628',
    optimum: '#aa00aa',
    infeasible: 'rgba(110, 110, 110, 0.3)',
    ridge: 'rgba(250, 190, 80, 0.55)',
    boundary: '#141414',
    period: '#111',
  };

  // The text std::to_chars writes for a double, as the CSV has it: the
  // shortest digits that read back as the same double, in fixed or exponent
  // form, whichever is shorter (fixed on a tie), the exponent with a sign
  // and at least two digits ("1e+06", "2.5e-07").
  P.shortest = function shortest(x) {
    if (x === null || x === undefined) return '';
    if (Number.isNaN(x)) return 'nan';
    if (!Number.isFinite(x)) return x < 0 ? '-inf' : 'inf';
    if (x === 0) return Object.is(x, -0) ? '-0' : '0';
    const sign = x < 0 ? '-' : '';
    const [mantissa, expText] = Math.abs(x).toExponential().split('e');
    const digits = mantissa.replace('.', '');
    const exp = parseInt(expText, 10);
    const scientific = mantissa + 'e' + (exp < 0 ? '-' : '+') + (Math.abs(exp) < 10 ? '0' : '') + Math.abs(exp);
    let fixed;
    // A whole number is written with all its digits, exactly (shortest
    // digits padded with zeros would be as long but farther from the value).
    if (exp >= digits.length - 1) fixed = BigInt(Math.abs(x)).toString();
    else if (exp >= 0) fixed = digits.slice(0, exp + 1) + '.' + digits.slice(exp + 1);
    else fixed = '0.' + '0'.repeat(-exp - 1) + digits;
    return sign + (scientific.length < fixed.length ? scientific : fixed);
  };

  // A Julian date as plotly's time: milliseconds since 1970.
  P.toMs = (jd) => (jd - JD_UNIX) * 86400000;

  // Calendar fields of a data file's date (month, day, year, h, m, s) from
  // "YYYY-MM-DDTHH:MM:SS".
  P.dateFields = function dateFields(utc) {
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(utc);
    if (!m) return null;
    const n = m.slice(1).map((s) => parseInt(s, 10));
    return [n[1], n[2], n[0], n[3], n[4], n[5]].join(',');
  };

  // A word for a POSIX shell: as it is when it holds nothing the shell
  // treats specially, else in single quotes.
  P.shellWord = function shellWord(text) {
    if (/^[A-Za-z0-9_.,\/:+=@%-]+$/.test(text)) return text;
    return "'" + text.replace(/'/g, "'\\''") + "'";
  };

  // The shell command that writes a data file for the cell and prints its
  // full report: IOPT 4 evaluates the cell's own transfer type, IOPT 1 to 3
  // start the date search from the cell; NREV that of the cell's layer; the
  // ephemeris of the grid, when it is not the built-in one.
  P.commandLine = function commandLine(doc, layer, values, iopt) {
    const ld = P.dateFields(values.launch_utc);
    const ad = P.dateFields(values.arrival_utc);
    if (!ld || !ad) return '';
    const group = '&INPUTS IP=' + doc.bodies[0] + ',' + doc.bodies[1] + ', LDATE=' + ld + ', ADATE=' + ad +
      ', NREV=' + layer.nrev + ', IOPT=' + iopt + ' &END';
    const option = doc.ephemeris && doc.ephemeris.option;
    const ephemeris = option ? ' --ephemeris ' + P.shellWord(option) : '';
    const type = iopt === 4 ? ' --type ' + values.transfer_type : '';
    return "echo '" + group + "' > cell.dat && " + P.program(doc) + ' --batch' + ephemeris + type + ' cell.dat';
  };

  // The program of the page's command lines: the zelk that made it, by its
  // path.
  P.program = (doc) => P.shellWord(doc.program || 'zelk');

  // What the cells were computed with, in words: the ephemeris (its line,
  // file, coverage and frame), the time scale of the dates and what the
  // ephemeris is read at, and the way to the cells.
  P.provenance = function provenance(doc) {
    const e = doc.ephemeris;
    if (!e) return '';
    const day = (d) => (d.tdb ? d.tdb.slice(0, 10) : 'JD ' + d.jd);
    const parts = [e.line.replace(/, dates UTC, read at TDB(?=;|$)/, '') + '.'];
    if (e.file) parts.push('File ' + e.file + '.');
    parts.push('Coverage ' + day(e.coverage.first) + ' to ' + day(e.coverage.last) + ' (TDB).');
    parts.push('Frame: ' + e.frame + '.');
    parts.push('Dates as ' + (doc.time_scale || 'UTC') +
      (e.time_argument ? '; the ephemeris is read at ' + e.time_argument : '') + '.');
    if (doc.cells_by) {
      parts.push(doc.cells_by === 'date search' ? 'Cells: the date search\'s own evaluation (--exact).'
        : 'Cells: the grid engine.');
    }
    return parts.join(' ');
  };

  // The short name of a layer on the plot: "0 rev", "1 rev B2".
  P.regionName = function regionName(layer) {
    return layer.revs + ' rev' + (layer.revs > 0 && typeof layer.branch === 'number' ? ' B' + layer.branch : '');
  };

  // "1:2", as --layer names a layer ("1:*" for the search's own branch).
  P.layerCode = function layerCode(layer) {
    return layer.revs + ':' + (typeof layer.branch === 'number' ? layer.branch : '*');
  };

  P.OBJECTIVE_WORDS = {launch: 'least launch C3', arrival: 'least arrival V∞', total: 'least total V∞'};

  // The constraints of an atlas in words, as the command's summary gives
  // them.
  P.constraintsText = function constraintsText(k) {
    const shortest = P.shortest;
    const out = [];
    if (k.max_c3_km2s2 !== null) out.push('launch C3 at most ' + shortest(k.max_c3_km2s2) + ' km²/s²');
    if (k.dla_j2000_deg) {
      out.push('launch declination (Earth equator of J2000) ' + shortest(k.dla_j2000_deg.min) + ' to ' +
        shortest(k.dla_j2000_deg.max) + '°');
    }
    if (k.max_arrival_vinf_kms !== null) {
      out.push('arrival V∞ at most ' + shortest(k.max_arrival_vinf_kms) + ' km/s');
    }
    if (k.tof_days) out.push('time of flight ' + shortest(k.tof_days.min) + ' to ' + shortest(k.tof_days.max) + ' days');
    return out.length ? out.join(', ') : 'none';
  };

  // A new element with its attributes and text.
  P.element = function element(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    return e;
  };
})(window);
