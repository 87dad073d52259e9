// The grid document decoded for drawing (see src/porkchop/page.hpp): the
// axes as plotly's times, the envelope's cells taken from the layers it
// names, which layer a cell is drawn from, the ridge, and every CSV column
// of a cell as the CSV writes it.
(function (global) {
  'use strict';

  const P = global.ZelkPorkchop;

  // The envelope of an atlas as a layer of its own: each cell's columns
  // from the layer `from` names there.
  function envelopeCells(doc, envelope) {
    const columns = Object.keys(doc.layers[0].cells);
    const from = envelope.from;
    const cells = {};
    for (const c of columns) {
      const out = new Float64Array(from.length);
      for (let k = 0; k < from.length; ++k) out[k] = from[k] >= 0 ? doc.layers[from[k]].cells[c][k] : NaN;
      cells[c] = out;
    }
    envelope.cells = cells;
  }

  // The grid document of its text: the cells' columns decoded (see
  // P.decode).
  P.readDocument = (text) => P.decode(JSON.parse(text));

  // The grid of a document: n launch dates by m arrival dates, cell k = i * m
  // + j launch-major as in the document, with what every module draws from.
  // The bytes of one chunk of a block (src/porkchop/page_blocks.hpp):
  // base64 of its deflated bytes.
  async function inflate(text) {
    const bin = atob(text);
    const packed = new Uint8Array(bin.length);
    for (let k = 0; k < bin.length; ++k) packed[k] = bin.charCodeAt(k);
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // A block as a typed array: its chunks in order, a double's eight bytes
  // regrouped by position within each chunk.
  async function decodeBlock(b) {
    const chunks = await Promise.all(b.data.map(inflate));
    if (b.type === 'i8') {
      const out = new Int8Array(b.count);
      let at = 0;
      for (const raw of chunks) { out.set(new Int8Array(raw.buffer, raw.byteOffset, raw.length), at); at += raw.length; }
      return out;
    }
    const bytes = new Uint8Array(b.count * 8);
    let at = 0;
    for (const raw of chunks) {
      const n = raw.length / 8;
      for (let p = 0; p < 8; ++p) {
        const base = p * n;
        for (let k = 0; k < n; ++k) bytes[(at + k) * 8 + p] = raw[base + k];
      }
      at += n;
    }
    return new Float64Array(bytes.buffer);
  }

  // The document with its blocks decoded: each {"block": k} in it replaced
  // by the typed array of block k (cells: Float64Array, NaN where a cell has
  // no value; lists: Int8Array). A promise.
  P.decode = async function decode(doc) {
    if (!doc.blocks) return doc;
    const arrays = await Promise.all(doc.blocks.map(decodeBlock));
    delete doc.blocks;
    const put = (o) => {
      for (const key of Object.keys(o)) {
        const v = o[key];
        if (!v || typeof v !== 'object' || ArrayBuffer.isView(v)) continue;
        if (typeof v.block === 'number' && Object.keys(v).length === 1) o[key] = arrays[v.block];
        else put(v);
      }
    };
    put(doc);
    return doc;
  };

  P.grid = function grid(doc) {
    const atlas = doc.atlas || null;
    const g = {
      doc: doc,
      columns: doc.csv_header.split(','),
      atlas: atlas,
      n: doc.launch.jd.length,
      m: doc.arrival.jd.length,
      xs: doc.launch.jd.map(P.toMs),
      ys: doc.arrival.jd.map(P.toMs),
    };
    for (const l of doc.layers) if (l.envelope && !l.cells) envelopeCells(doc, l);
    g.constrained = atlas !== null && doc.layers.some((l) => l.infeasible);
    // The layer cell k of a shown layer is drawn from: itself, or for the
    // envelope the layer it names there (null where none has a transfer).
    g.sourceOf = (layer, k) => {
      if (!layer.envelope) return layer;
      const l = layer.from[k];
      return l >= 0 ? doc.layers[l] : null;
    };
    g.ridgeAt = (k) => atlas !== null && atlas.near_180[k] === 1;
    return g;
  };

  // z[j][i] for plotly from a value of cell k, null where keep(k) fails.
  P.zGrid = function zGrid(g, keep, value) {
    const z = new Array(g.m);
    for (let j = 0; j < g.m; ++j) {
      const row = new Array(g.n);
      for (let i = 0; i < g.n; ++i) {
        const k = i * g.m + j;
        row[i] = keep(k) ? value(k) : null;
      }
      z[j] = row;
    }
    return z;
  };

  // Every CSV column of cell (i, j) as the CSV writes it: for an atlas the
  // row of the shown layer (for the envelope, of the layer drawn there).
  P.cellValues = function cellValues(g, layer, i, j) {
    const doc = g.doc, shortest = P.shortest;
    const k = i * g.m + j;
    const c = layer.cells;
    const v = (name) => (Number.isNaN(c[name][k]) ? null : c[name][k]);
    const square = (x) => (x === null ? null : x * x);
    const out = {
      launch_jd: shortest(doc.launch.jd[i]),
      launch_utc: doc.launch.utc[i],
      arrival_jd: shortest(doc.arrival.jd[j]),
      arrival_utc: doc.arrival.utc[j],
      tof_days: shortest(doc.arrival.jd[j] - doc.launch.jd[i]),
      launch_vinf_kms: shortest(v('launch_vinf_kms')),
      launch_c3_km2s2: shortest(square(v('launch_vinf_kms'))),
      launch_dla_b1950_deg: shortest(v('launch_dla_b1950_deg')),
      launch_rla_b1950_deg: shortest(v('launch_rla_b1950_deg')),
      launch_dla_j2000_deg: shortest(v('launch_dla_j2000_deg')),
      launch_rla_j2000_deg: shortest(v('launch_rla_j2000_deg')),
      arrival_vinf_kms: shortest(v('arrival_vinf_kms')),
      arrival_c3_km2s2: shortest(square(v('arrival_vinf_kms'))),
      total_vinf_kms: shortest(v('total_vinf_kms')),
      transfer_type: shortest(v('transfer_type')),
    };
    if (g.atlas) {
      const src = g.sourceOf(layer, k);
      const solved = src !== null && v('transfer_type') !== null;
      out.revs = solved ? String(src.revs) : '';
      out.branch = solved ? String(src.branches ? src.branches[k] : src.branch) : '';
      out.feasible = solved ? (src.infeasible && src.infeasible[k] ? '0' : '1') : '';
      out.near_180 = solved ? String(g.atlas.near_180[k]) : '';
    }
    return out;
  };

  // The cell's own layer, and whether a data file with its NREV flies the
  // cell's transfer.
  P.cellLayer = function cellLayer(g, layer, i, j) {
    const k = i * g.m + j;
    const src = g.sourceOf(layer, k) || layer;
    return {layer: {name: src.name, nrev: src.nrev, revs: src.revs, branch: src.branch},
      reachable: !src.reach || src.reach[k] === 1};
  };
})(window);
