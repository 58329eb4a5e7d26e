/*
 * Finds the best one-to-one assignment of rows to columns. maxScoreAssignment turns real-valued
 * scores, possibly rectangular or incomplete, into a square matrix of integer costs, and solve
 * finds its cheapest full matching by adding one row at a time along a shortest augmenting path.
 */
#include "DuzudAdeve/Diarizer/HungarianAssignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DuzudAdeve {

// Costs are row-major, n × n; the result gives each row's column, counted from 0.
std::vector<int> HungarianAssignment::solve(const std::vector<std::int64_t>& costSquare, std::size_t n) {
    if (n == 0) return {};
    constexpr std::int64_t inf = 2305843009213693951;  // 2^61 − 1
    std::vector<std::int64_t> u(n + 1, 0), v(n + 1, 0);
    // Indices count from 1 here. p[j] is the row matched to column j, 0 if free; way[j] is the
    // column before j on the path. Column 0 is a virtual start holding the row being placed.
    std::vector<std::size_t> p(n + 1, 0), way(n + 1, 0);
    std::vector<std::int64_t> minv(n + 1);
    std::vector<char> used(n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
        p[0] = i;
        std::size_t j0 = 0;
        std::fill(minv.begin(), minv.end(), inf);
        std::fill(used.begin(), used.end(), 0);
        do {
            used[j0] = 1;
            const std::size_t i0 = p[j0];
            std::int64_t delta = inf;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= n; ++j) {
                if (used[j]) continue;
                // The cost reduced by the row and column potentials.
                const std::int64_t cur = costSquare[(i0 - 1) * n + (j - 1)] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (std::size_t j = 0; j <= n; ++j) {
                // Shifting the potentials by delta keeps matched pairs at reduced cost 0 and
                // brings column j1 to 0 too, so the search can step there.
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // Walks the path back to column 0, moving each row one column along; this frees a place
        // for row i.
        do {
            const std::size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<int> result(n, -1);
    for (std::size_t j = 1; j <= n; ++j)
        if (p[j] > 0) result[p[j] - 1] = static_cast<int>(j - 1);
    return result;
}

std::vector<int> HungarianAssignment::maxScoreAssignment(const std::vector<std::vector<double>>& scores) {
    const std::size_t rows = scores.size();
    if (rows == 0) return {};
    const std::size_t columns = scores.front().size();
    if (columns == 0) return std::vector<int>(rows, -1);

    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    for (const auto& row : scores)
        for (double s : row)
            if (std::isfinite(s)) {
                hi = std::max(hi, s);
                lo = std::min(lo, s);
            }
    if (!std::isfinite(hi)) {
        hi = 0;
        lo = -1;
    } else {
        // One below the lowest finite score, so a missing or non-finite score costs more than a
        // real one but can still be assigned.
        lo -= 1;
    }

    const std::size_t m = std::max(rows, columns);
    std::vector<std::int64_t> cost(m * m, 0);  // padding rows and columns cost nothing
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const double s = c < scores[r].size() && std::isfinite(scores[r][c]) ? scores[r][c] : lo;
            // Costs are millionths below the best score: scores 0.9 and 0.2 cost 0 and 700000, and
            // a missing one, at -0.8, costs 1700000.
            cost[r * m + c] = std::llround((hi - s) * 1'000'000.0);
        }
    }
    const std::vector<int> solved = solve(cost, m);
    std::vector<int> result(rows, -1);
    // A row matched to a padding column has no real partner and stays -1.
    for (std::size_t r = 0; r < rows; ++r)
        if (solved[r] >= 0 && static_cast<std::size_t>(solved[r]) < columns) result[r] = solved[r];
    return result;
}

}  // namespace DuzudAdeve
