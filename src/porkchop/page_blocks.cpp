/*
 * Turns columns of cell values into the JSON list of compressed base64 chunks that the page reads,
 * and turns one such chunk back into bytes. Blocks are cut into chunks, worker threads encode them
 * a bounded distance ahead, and the calling thread takes the texts in order and puts the JSON
 * punctuation around them. Each chunk is its own zlib stream, so it can be encoded and decoded
 * without its neighbours. Decoding undoes the steps in reverse: base64, inflate, then the byte
 * regrouping.
 */
#include "porkchop/page_blocks.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "diag/errout.hpp"

namespace zelk {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with padding: the length is rounded up to whole groups of four, so 4 bytes give
// 8 characters.
std::string base64(const unsigned char* p, std::size_t n) {
    std::string out;
    out.resize((n + 2) / 3 * 4);
    char* o = out.data();
    std::size_t k = 0;
    for (; k + 3 <= n; k += 3) {
        const std::uint32_t v = (std::uint32_t(p[k]) << 16) | (std::uint32_t(p[k + 1]) << 8) | p[k + 2];
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
    }
    // One or two bytes are left over, padded with zero bits: the single byte 0x41 gives indices 16
    // and 16, so "QQ==".
    if (k < n) {
        const std::uint32_t v = (std::uint32_t(p[k]) << 16) | (k + 1 < n ? std::uint32_t(p[k + 1]) << 8 : 0);
        *o++ = kBase64[v >> 18];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = k + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

// The bytes of n values of `width` bytes regrouped by position.
std::string planes(const unsigned char* p, std::size_t n, int width) {
    // Byte b of value k goes to b * n + k: with two doubles, the first bytes land at 0 and 1 and
    // the last bytes at 14 and 15.
    std::string out(n * static_cast<std::size_t>(width), '\0');
    for (std::size_t k = 0; k < n; ++k)
        for (int b = 0; b < width; ++b) out[static_cast<std::size_t>(b) * n + k] = static_cast<char>(p[k * width + b]);
    return out;
}

// One chunk of a block: values first .. first + n - 1.
std::string encode(const PageBlock& block, std::size_t first, std::size_t n) {
    std::string raw;
    if (block.f64) {
        std::vector<double> v(n);
        for (std::size_t k = 0; k < n; ++k) v[k] = block.value(first + k);
        // Little-endian on the machines this builds on; the page reads it so.
        raw = planes(reinterpret_cast<const unsigned char*>(v.data()), n, 8);
    } else {
        raw.resize(n);
        // The value must fit -128 to 127 and not be NaN, since converting any other double to
        // int8_t is undefined.
        for (std::size_t k = 0; k < n; ++k) raw[k] = static_cast<char>(static_cast<std::int8_t>(block.value(first + k)));
    }
    // On entry size is the capacity, the worst case for this input; compress2 sets it to the bytes
    // written, and only those are encoded. Level 1 is zlib's fastest.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 1) != Z_OK)
        throw Fatal("cannot compress the page's cells (zlib)");
    return base64(reinterpret_cast<const unsigned char*>(packed.data()), size);
}

// The index of a base64 character, or -1. strchr also finds the terminating zero of the table,
// hence the separate test for it.
int value_of(char ch) {
    const char* at = std::strchr(kBase64, ch);
    return ch != '\0' && at ? static_cast<int>(at - kBase64) : -1;
}

}  // namespace

namespace {

struct Chunk {
    std::size_t block, first, n;
};

// Cuts blocks in order, so 70000 values give chunks of 65536 and 4464. An empty block still gets
// one chunk with n = 0, because the writer opens and closes a block's JSON only when it meets a
// chunk of it.
std::vector<Chunk> chunks_of(const std::vector<PageBlock>& blocks) {
    std::vector<Chunk> chunks;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t first = 0; first < blocks[b].count || (first == 0 && blocks[b].count == 0);
             first += kPageChunk) {
            chunks.push_back({b, first, std::min(kPageChunk, blocks[b].count - first)});
            if (blocks[b].count == 0) break;
        }
    return chunks;
}

// The chunks encoded by worker threads a window ahead of the one thread
// that hands them on in order, so that encoding and writing overlap and
// only the window's text is held at a time.
class ChunkPipeline {
public:
    ChunkPipeline(const std::vector<PageBlock>& blocks, const std::vector<Chunk>& chunks, unsigned workers)
        : blocks_(blocks), chunks_(chunks), text_(chunks.size()), ready_(chunks.size(), 0),
          window_(2 * static_cast<std::size_t>(workers)) {
        for (unsigned t = 0; t < workers; ++t) pool_.emplace_back([this] { work(); });
    }
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;
    // Stops the workers that are still encoding (after an error) and waits for them.
    ~ChunkPipeline() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (auto& t : pool_) t.join();
    }

    // The text of chunk k, once encoded; chunks are taken in order, each once.
    std::string take(std::size_t k) {
        std::unique_lock lock(mutex_);
        // A chunk that is ready is handed out even after another has failed; the error is rethrown
        // only when the wanted chunk is not there.
        done_.wait(lock, [&] { return ready_[k] || failed_; });
        if (!ready_[k]) std::rethrow_exception(failed_);
        std::string t = std::move(text_[k]);
        // Moves the window on by one, which may release a worker waiting in work().
        taken_ = k + 1;
        lock.unlock();
        room_.notify_all();
        return t;
    }

private:
    void work() {
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= chunks_.size()) return;
            {
                std::unique_lock lock(mutex_);
                // With 4 workers the window is 8: chunk 8 waits until chunk 0 is taken. Indices
                // are claimed in ascending order and the next chunk to take is always inside the
                // window, so the taker and the workers cannot block each other.
                room_.wait(lock, [&] { return stop_ || k < taken_ + window_; });
                if (stop_) return;
            }
            std::string t;
            std::exception_ptr error;
            try {
                const Chunk& c = chunks_[k];
                // Runs outside the lock, so block.value is called from several threads at once,
                // even for the same block, and must allow that.
                t = encode(blocks_[c.block], c.first, c.n);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                if (error) {
                    // The first error is kept for take() to rethrow on the caller's thread; an
                    // exception leaving a thread would end the program.
                    if (!failed_) failed_ = error;
                } else {
                    text_[k] = std::move(t);
                    ready_[k] = 1;
                }
            }
            done_.notify_all();
            if (error) return;
        }
    }

    // Held by reference, so both lists must outlive the pipeline.
    const std::vector<PageBlock>& blocks_;
    const std::vector<Chunk>& chunks_;
    std::vector<std::string> text_;
    std::vector<char> ready_;
    const std::size_t window_;
    std::atomic<std::size_t> next_{0};
    // Guards text_, ready_, taken_, stop_ and failed_.
    std::mutex mutex_;
    std::condition_variable done_, room_;
    std::size_t taken_ = 0;
    bool stop_ = false;
    std::exception_ptr failed_;
    std::vector<std::thread> pool_;
};

}  // namespace

// Calls write only on the calling thread. If write or take throws, the pipeline's destructor stops
// and joins the workers before chunks goes away.
void write_page_blocks(const std::vector<PageBlock>& blocks, int threads,
                       const std::function<void(std::string_view)>& write) {
    const std::vector<Chunk> chunks = chunks_of(blocks);
    // No more workers than chunks, but at least one, so an empty list still gives "[]".
    const unsigned workers = std::min<std::size_t>(
        threads > 0 ? static_cast<unsigned>(threads) : std::max(1u, std::thread::hardware_concurrency()),
        std::max<std::size_t>(1, chunks.size()));
    write("[");
    ChunkPipeline pipeline(blocks, chunks, workers);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const Chunk& c = chunks[k];
        const std::string text = pipeline.take(k);
        if (c.first == 0) {
            const PageBlock& b = blocks[c.block];
            write(std::string(c.block ? "," : "") + "{\"type\":\"" + (b.f64 ? "f64" : "i8") +
                  "\",\"count\":" + std::to_string(b.count) + ",\"data\":[\"");
        } else {
            write(",\"");
        }
        write(text);
        write("\"");
        if (c.first + c.n >= blocks[c.block].count) write("]}");
    }
    write("]");
}

std::string decode_page_chunk(std::string_view text, int width) {
    std::string packed;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        if (ch == '=') break;
        const int v = value_of(ch);
        if (v < 0) throw InputError("page block: '" + std::string(1, ch) + "' is not base64");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // At most 5 bits stay over between characters, so one character completes at most one
        // byte. Older bits shift out of acc harmlessly, and the padding bits left at the end are
        // dropped.
        if (bits >= 8) {
            bits -= 8;
            packed.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    std::string raw;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw InputError("page block: cannot inflate");
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        raw.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) throw InputError("page block: not a deflate stream");
    if (width == 1) return raw;
    // The inverse of planes(): n is the number of values, and byte b of value k is read from b * n
    // + k.
    const std::size_t n = raw.size() / static_cast<std::size_t>(width);
    std::string out(raw.size(), '\0');
    for (std::size_t k = 0; k < n; ++k)
        for (int b = 0; b < width; ++b) out[k * width + b] = raw[static_cast<std::size_t>(b) * n + k];
    return out;
}

}  // namespace zelk
