// The binary blocks of a page's grid document: the cells' columns as
// little-endian arrays in chunks of kPageChunk values, each chunk's bytes
// regrouped by position in the value (all first bytes, then all second
// bytes, ...) so that deflate finds the repeats of smooth fields, compressed
// (zlib format) and in base64. Worker threads encode the chunks a few at a
// time, and the writer hands each on in order, so the document is never
// held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

inline constexpr std::size_t kPageChunk = 65536;

// One block: `count` values, value(k) the k-th, doubles ("f64", NaN where a
// cell has none) or small whole numbers ("i8").
struct PageBlock {
    bool f64 = true;
    std::size_t count = 0;
    std::function<double(std::size_t)> value;
};

// The blocks as the document's JSON list, handed to `write` in pieces:
// [{"type": "f64"|"i8", "count": N, "data": [chunk, ...]}, ...], each chunk
// the base64 text of up to kPageChunk values; encoded on up to `threads`
// threads (0: one per usable processor).
void write_page_blocks(const std::vector<PageBlock>& blocks, int threads,
                       const std::function<void(std::string_view)>& write);

// The bytes of one encoded chunk back: `width` bytes per value (8 for f64,
// 1 for i8), in value order. Throws zelk::InputError for text that is not
// such a chunk.
std::string decode_page_chunk(std::string_view base64, int width);

}  // namespace zelk
