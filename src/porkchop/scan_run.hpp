// The run of a whole porkchop scan from what it is asked (ScanSpec): the constants
// and the ephemeris checked, the date search's optimum, the scan itself on
// the grid engine, the reason a grid holds no transfer, the reductions.
// Every front door calls this one entry and writes the result its own way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "grid/atlas.hpp"
#include "platform/byte_sink.hpp"
#include "porkchop/date_search.hpp"
#include "porkchop/output.hpp"
#include "porkchop/scan_spec.hpp"

namespace zelk {

// Where a scan's table goes while it runs, and who watches it.
struct ScanStreams {
    // The CSV table, written while the workers run (the plain table, or the
    // atlas's for an atlas). Nothing is written when no cell has a transfer
    // although some could.
    ByteSink csv;
    // false: the cells go to the table and the scan's own reductions only
    // (PorkchopResult::scan keeps none but the cells the summary and the
    // launch period pick), unless the date search needs them.
    bool keep_cells = true;
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // Once it holds true the scan stops soon and scan_porkchop throws
    // PorkchopStopped.
    const std::atomic<bool>* stop = nullptr;
    // Called on the calling thread once the checks are done, just before the
    // scan (the command line flushes its console
    // there, so that the table on standard output follows it).
    std::function<void()> before_scan;
};

struct PorkchopResult {
    // The one record of the scan: a plain scan is the one layer of the data
    // file's NREV, an atlas every layer asked for.
    PorkchopAtlas scan;
    bool atlas = false;  // the ScanSpec asked for an atlas
    std::string title;   // "Earth to Mars, 0 to 2 revolutions"
    // The date search's optimum and its launch C3 (km^2/s^2), with optimise
    // (none when no cell has a transfer); `search` is the whole of it.
    std::optional<PorkchopMark> optimum;
    double optimum_c3 = 0.0;
    std::optional<DateSearchOptimum> search;
    // Not empty: no cell has a transfer although some arrival is after its
    // launch, and this says why (the evaluation of the first such cell).
    std::string failure;
    // The reductions, when the ScanSpec is reduced (else empty).
    AtlasSummary summary;
    LaunchPeriod period;
    double seconds = 0.0;  // the scan's own time
    int plot_layer = -1;   // the index of ScanSpec::layer in scan.layers, or -1
};

// Validates the ScanSpec, applies the constants file (PLCON), checks that both
// bodies are planets the ephemeris gives, scans, runs the date search from
// the grid's best cell when asked (grid_date_search), and reduces. Throws ScanSpecError for a bad field (the bodies as
// Departure, Destination), zelk::Fatal from the constants or the date
// search, PorkchopStopped when streams.stop stopped it, and what the sink
// throws. A grid without a transfer is not an error: result.failure says
// why.
PorkchopResult scan_porkchop(const ScanSpec& plan, const ScanStreams& streams = {});

// A body as a front names it: a number (1 to 12) or a name of the tables,
// any case ("earth", "MARS", a user body of the constants file, which is
// applied first). Throws zelk::InputError "WHAT 'TEXT': ..." for a name no
// planet has, a satellite, or a number outside 1 to 12. Whether the body is
// a planet the ephemeris gives is scan_porkchop's check.
std::int32_t porkchop_body(std::string_view text, std::string_view what);

// The title of a scan's plot, page and summary: "Earth to Mars", with
// ", 0 to 2 revolutions", ", 1 revolution", ", 3 revolutions" or ", NREV -1".
std::string porkchop_title(const ScanSpec& plan);

// Why a scanned grid holds no transfer although some arrival is after its
// launch: the evaluation with NREV = nrev at the first such cell fails, and
// this names the failure ("the evaluation at launch ..., arrival ...
// fails: <the library's message>"). Empty when some cell has a transfer or
// every arrival is at or before its launch.
std::string porkchop_failure_reason(const PorkchopAtlas& scan, std::int32_t nrev);

}  // namespace zelk
