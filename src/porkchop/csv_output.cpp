/*
 * Feeds the CSV writers' bytes to a C stream and picks the plain or the atlas form for a scan.
 */
#include <cstdio>

#include "porkchop/output.hpp"

namespace zelk {

ByteSink file_sink(std::FILE* out) {
    return [out](std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size(); };
}

bool write_porkchop_csv(std::FILE* out, const PorkchopGrid& grid, int threads) {
    const bool ok = write_porkchop_csv(file_sink(out), grid, threads);
    // fwrite may only have filled the stream's buffer, so a full disk can first show here.
    return ok && std::fflush(out) == 0;
}

bool write_scan_csv(const ByteSink& sink, const PorkchopAtlas& scan, bool plain, int threads) {
    return plain ? write_plain_csv(sink, scan, threads) : write_atlas_csv(sink, scan, threads);
}

}  // namespace zelk
