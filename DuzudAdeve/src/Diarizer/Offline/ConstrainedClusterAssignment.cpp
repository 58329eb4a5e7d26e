/*
 * Assigns embeddings to clusters so that two embeddings of the same chunk do not share one. Rows
 * are grouped by chunk index, and each group is solved as a separate maximum-score assignment.
 */
#include "DuzudAdeve/Diarizer/Offline/ConstrainedClusterAssignment.h"

#include <algorithm>
#include <map>

#include "DuzudAdeve/Diarizer/HungarianAssignment.h"

namespace DuzudAdeve {

std::vector<int> ConstrainedClusterAssignment::assign(const std::vector<std::vector<double>>& scores,
                                                      const std::vector<int>& chunkIndices) {
    const std::size_t count = std::min(scores.size(), chunkIndices.size());
    // -2 marks a row without a cluster: one with no chunk index, or one left over when its chunk
    // has more rows than there are clusters.
    std::vector<int> result(scores.size(), -2);
    std::map<int, std::vector<std::size_t>> chunks;
    for (std::size_t i = 0; i < count; ++i) chunks[chunkIndices[i]].push_back(i);
    for (const auto& [chunk, members] : chunks) {
        std::vector<std::vector<double>> rows;
        rows.reserve(members.size());
        for (std::size_t i : members) rows.push_back(scores[i]);
        const std::vector<int> columns = HungarianAssignment::maxScoreAssignment(rows);
        // Row k of the chunk's matrix is members[k] in the input, so results go back through that
        // index.
        for (std::size_t k = 0; k < members.size(); ++k)
            if (columns[k] >= 0) result[members[k]] = columns[k];
    }
    return result;
}

}  // namespace DuzudAdeve
