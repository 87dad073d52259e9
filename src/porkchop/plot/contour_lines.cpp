#include "porkchop/plot/contour_lines.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace zelk::plot {
namespace {

// A crossing lies on an edge of the grid: from point (i, j) to (i + 1, j)
// (along the first index) or to (i, j + 1) (along the second). The edge's
// number names it for both squares that share it.
using Edge = std::int64_t;

struct Tracer {
    const std::vector<double>& f;
    std::int32_t m;
    double level;

    double at(std::int32_t i, std::int32_t j) const {
        return f[static_cast<std::size_t>(i) * static_cast<std::size_t>(m) + static_cast<std::size_t>(j)];
    }
    Edge along_i(std::int32_t i, std::int32_t j) const { return (static_cast<Edge>(i) * m + j) * 2; }
    Edge along_j(std::int32_t i, std::int32_t j) const { return (static_cast<Edge>(i) * m + j) * 2 + 1; }

    // The crossing on edge e, interpolated from its lower end, so that both
    // squares of the edge find the same point.
    void point(Edge e, double& x, double& y) const {
        const Edge p = e / 2;
        const auto i = static_cast<std::int32_t>(p / m), j = static_cast<std::int32_t>(p % m);
        const double v0 = at(i, j);
        if (e % 2 == 0) {
            x = i + (level - v0) / (at(i + 1, j) - v0);
            y = j;
        } else {
            x = i;
            y = j + (level - v0) / (at(i, j + 1) - v0);
        }
    }
};

// The pieces of line in square (i, j): pairs of the edges they join.
void square_pieces(const Tracer& t, std::int32_t i, std::int32_t j, std::vector<std::array<Edge, 2>>& out) {
    const double a = t.at(i, j), b = t.at(i + 1, j), c = t.at(i + 1, j + 1), d = t.at(i, j + 1);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) return;
    const bool A = a >= t.level, B = b >= t.level, C = c >= t.level, D = d >= t.level;
    // The edges: 0 a-b, 1 b-c, 2 d-c, 3 a-d.
    const Edge e[4] = {t.along_i(i, j), t.along_j(i + 1, j), t.along_i(i, j + 1), t.along_j(i, j)};
    const bool cut[4] = {A != B, B != C, D != C, A != D};
    Edge hit[4];
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (cut[k]) hit[n++] = e[k];
    if (n == 2) {
        out.push_back({hit[0], hit[1]});
    } else if (n == 4) {
        // A saddle: the centre's side decides which corners are cut off.
        if ((0.25 * (a + b + c + d) >= t.level) == A) {
            out.push_back({e[0], e[1]});  // around b
            out.push_back({e[2], e[3]});  // around d
        } else {
            out.push_back({e[0], e[3]});  // around a
            out.push_back({e[1], e[2]});  // around c
        }
    }
}

}  // namespace

std::vector<ContourLine> contour_lines(const std::vector<double>& f, std::int32_t n, std::int32_t m, std::int32_t i0,
                                       std::int32_t i1, std::int32_t j0, std::int32_t j1, double level) {
    std::vector<ContourLine> lines;
    if (n < 2 || m < 2 || f.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(m)) return lines;
    const Tracer t{f, m, level};
    std::vector<std::array<Edge, 2>> pieces;
    for (std::int32_t i = std::max(i0, 0); i < std::min(i1, n - 1); ++i)
        for (std::int32_t j = std::max(j0, 0); j < std::min(j1, m - 1); ++j) square_pieces(t, i, j, pieces);

    // Each edge is shared by at most two pieces (its two squares).
    std::unordered_map<Edge, std::array<std::int32_t, 2>> on;
    on.reserve(pieces.size() * 2);
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(pieces.size()); ++p)
        for (const Edge e : pieces[static_cast<std::size_t>(p)]) {
            auto& slot = on.try_emplace(e, std::array<std::int32_t, 2>{-1, -1}).first->second;
            slot[slot[0] < 0 ? 0 : 1] = p;
        }
    std::vector<char> used(pieces.size(), 0);
    // Follows the pieces from edge e of piece p on, adding their far edges.
    const auto follow = [&](std::int32_t p, Edge e, auto&& add) {
        for (;;) {
            const auto& slot = on.at(e);
            const std::int32_t q = slot[0] == p ? slot[1] : slot[0];
            if (q < 0 || used[static_cast<std::size_t>(q)]) return;
            used[static_cast<std::size_t>(q)] = 1;
            const auto& piece = pieces[static_cast<std::size_t>(q)];
            e = piece[0] == e ? piece[1] : piece[0];
            add(e);
            p = q;
        }
    };
    std::deque<Edge> chain;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(pieces.size()); ++p) {
        if (used[static_cast<std::size_t>(p)]) continue;
        used[static_cast<std::size_t>(p)] = 1;
        const auto& piece = pieces[static_cast<std::size_t>(p)];
        chain.assign({piece[0], piece[1]});
        follow(p, piece[1], [&](Edge e) { chain.push_back(e); });
        follow(p, piece[0], [&](Edge e) { chain.push_front(e); });
        ContourLine line;
        line.x.resize(chain.size());
        line.y.resize(chain.size());
        for (std::size_t k = 0; k < chain.size(); ++k) t.point(chain[k], line.x[k], line.y[k]);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace zelk::plot
