#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace DuzudAdeve {

// The optimal assignment of rows to columns (Hungarian method), exact on integers.
namespace HungarianAssignment {

// For each row the column that maximises the total score, or −1 when the row gets none (more rows than
// columns). Scores become integer micro-units below the best finite score; a score that is not finite
// ranks below every finite one. Every row has the first row's length.
std::vector<int> maxScoreAssignment(const std::vector<std::vector<double>>& scores);

// For each row of a flat n × n cost matrix its column, minimising the total cost (the potential-based
// O(n³) method on 64-bit integers; costs must stay well below 2^61).
std::vector<int> solve(const std::vector<std::int64_t>& costSquare, std::size_t n);

}  // namespace HungarianAssignment

// Assigns chunk-speaker embeddings to clusters so that no two local speakers of one chunk share one,
// maximising each chunk's total score.
namespace ConstrainedClusterAssignment {

// One cluster (score column) per embedding, or −2 for an embedding left without one (a chunk with more
// local speakers than clusters). `scores` and `chunkIndices` have one entry per embedding.
std::vector<int> assign(const std::vector<std::vector<double>>& scores, const std::vector<int>& chunkIndices);

}  // namespace ConstrainedClusterAssignment

}  // namespace DuzudAdeve
