#include "porkchop/page_blocks.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

#include "diag/errout.hpp"

namespace zelk {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
    std::string out(n * static_cast<std::size_t>(width), '\0');
    for (std::size_t k = 0; k < n; ++k)
        for (int b = 0; b < width; ++b) out[static_cast<std::size_t>(b) * n + k] = static_cast<char>(p[k * width + b]);
    return out;
}

std::string encode(const PageBlock& block) {
    std::string raw;
    if (block.is_f64()) {
        // Little-endian on the machines this builds on; the page reads it so.
        raw = planes(reinterpret_cast<const unsigned char*>(block.f64.data()), block.f64.size(), 8);
    } else {
        raw.assign(reinterpret_cast<const char*>(block.i8.data()), block.i8.size());
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 1) != Z_OK)
        throw Fatal("cannot compress the page's cells (zlib)");
    return base64(reinterpret_cast<const unsigned char*>(packed.data()), size);
}

int value_of(char ch) {
    const char* at = std::strchr(kBase64, ch);
    return ch != '\0' && at ? static_cast<int>(at - kBase64) : -1;
}

}  // namespace

std::vector<std::string> encode_page_blocks(const std::vector<PageBlock>& blocks, int threads) {
    std::vector<std::string> out(blocks.size());
    unsigned workers = threads > 0 ? static_cast<unsigned>(threads) : std::max(1u, std::thread::hardware_concurrency());
    workers = std::min<unsigned>(workers, static_cast<unsigned>(blocks.size()));
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failed(workers);
    auto work = [&](unsigned w) {
        try {
            for (std::size_t k; (k = next.fetch_add(1)) < blocks.size();) out[k] = encode(blocks[k]);
        } catch (...) {
            failed[w] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < workers; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& t : pool) t.join();
    for (const auto& e : failed)
        if (e) std::rethrow_exception(e);
    return out;
}

std::string decode_page_block(std::string_view text, int width) {
    std::string packed;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        if (ch == '=') break;
        const int v = value_of(ch);
        if (v < 0) throw InputError("page block: '" + std::string(1, ch) + "' is not base64");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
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
    const std::size_t n = raw.size() / static_cast<std::size_t>(width);
    std::string out(raw.size(), '\0');
    for (std::size_t k = 0; k < n; ++k)
        for (int b = 0; b < width; ++b) out[k * width + b] = raw[static_cast<std::size_t>(b) * n + k];
    return out;
}

}  // namespace zelk
