// The binary blocks of a page's grid document: the cells' columns as
// little-endian arrays, their bytes regrouped by position in the value (all
// first bytes, then all second bytes, ...) so that deflate finds the
// repeats of smooth fields, compressed (zlib format) and in base64.
// Encoding many blocks runs on worker threads, one block each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// The values of one block before encoding: doubles or small integers.
struct PageBlock {
    std::vector<double> f64;       // "f64": NaN where a cell has no value
    std::vector<std::int8_t> i8;   // "i8": flags and layer indices
    bool is_f64() const { return !f64.empty() || i8.empty(); }
};

// The base64 text of each block, encoded on up to `threads` threads (0:
// one per usable processor).
std::vector<std::string> encode_page_blocks(const std::vector<PageBlock>& blocks, int threads);

// The bytes of one encoded block back: `width` bytes per value (8 for f64,
// 1 for i8), in value order. Throws zelk::InputError for text that is not
// such a block.
std::string decode_page_block(std::string_view base64, int width);

}  // namespace zelk
