#pragma once
#include <vector>

namespace DuzudAdeve {

// Assigns chunk-speaker embeddings to clusters so that no two local speakers of one chunk share one,
// maximising each chunk's total score.
namespace ConstrainedClusterAssignment {

// One cluster (score column) per embedding, or −2 for an embedding left without one (a chunk with more
// local speakers than clusters). `scores` and `chunkIndices` have one entry per embedding.
std::vector<int> assign(const std::vector<std::vector<double>>& scores, const std::vector<int>& chunkIndices);

}  // namespace ConstrainedClusterAssignment

}  // namespace DuzudAdeve
