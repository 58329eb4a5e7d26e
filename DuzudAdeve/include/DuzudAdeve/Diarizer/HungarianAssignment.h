#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace DuzudAdeve {

// The optimal assignment of rows to columns (Hungarian method), exact on integers. Shared by the
// diarizer families and the scorer.
namespace HungarianAssignment {

// For each row the column that maximises the total score, or −1 when the row gets none (more rows than
// columns). Scores become integer micro-units below the best finite score; a score that is not finite
// ranks below every finite one. Every row has the first row's length.
std::vector<int> maxScoreAssignment(const std::vector<std::vector<double>>& scores);

// For each row of a flat n × n cost matrix its column, minimising the total cost (the potential-based
// O(n³) method on 64-bit integers; costs must stay well below 2^61).
std::vector<int> solve(const std::vector<std::int64_t>& costSquare, std::size_t n);

}  // namespace HungarianAssignment

}  // namespace DuzudAdeve
