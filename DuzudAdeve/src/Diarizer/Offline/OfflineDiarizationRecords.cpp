#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"

#include <set>

namespace DuzudAdeve {

int VBxOutput::activeClusterCount() const {
    if (pi.empty()) return numClusters;
    int count = 0;
    for (double weight : pi)
        if (weight > activeClusterEpsilon) ++count;
    return count;
}

int VBxOutput::assignedClusterCount() const {
    std::set<std::size_t> labels;
    for (const auto& row : gamma) {
        if (row.empty()) continue;
        std::size_t best = 0;
        for (std::size_t s = 1; s < row.size(); ++s)
            if (row[s] > row[best]) best = s;
        labels.insert(best);
    }
    return labels.empty() ? activeClusterCount() : static_cast<int>(labels.size());
}

}  // namespace DuzudAdeve
