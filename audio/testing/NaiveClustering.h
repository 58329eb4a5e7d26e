#pragma once
#include <limits>
#include <map>
#include <vector>

#include "audio/Speakers/SpeakerDiarizer.h"

namespace LorvanAudio::testing {

// The clustering written the plain way: every pair's average distance recomputed from the vectors
// at every step, the whole cluster map copied into the history at every merge. The reference the
// cached clustering must equal, result for result.
inline std::vector<int> naiveCluster(const SpeakerDiarizer& diarizer, const std::vector<VoiceFeatures::Embedding>& v,
                                     bool neural) {
    SpeakerDiarizer::ClusterMap clusters;
    for (int i = 0; i < int(v.size()); ++i) clusters[i] = {i};
    std::vector<SpeakerDiarizer::Merge> history;
    const float threshold = neural ? diarizer.neuralMergeThreshold : diarizer.mergeThreshold;
    while (clusters.size() >= 2) {
        std::vector<int> keys;
        for (const auto& [key, members] : clusters) keys.push_back(key);
        float best = std::numeric_limits<float>::max();
        int bestA = -1, bestB = -1;
        for (std::size_t a = 0; a < keys.size(); ++a)
            for (std::size_t b = a + 1; b < keys.size(); ++b) {
                const auto& A = clusters[keys[a]];
                const auto& B = clusters[keys[b]];
                float sum = 0;
                for (int x : A)
                    for (int y : B) sum += v[x].distance(v[y]);
                const float d = sum / float(A.size() * B.size());
                if (d < best) {
                    best = d;
                    bestA = keys[a];
                    bestB = keys[b];
                }
            }
        if (bestA < 0 || best > threshold) break;
        history.push_back({best, clusters});
        auto& into = clusters[bestA];
        into.insert(into.end(), clusters[bestB].begin(), clusters[bestB].end());
        clusters.erase(bestB);
    }
    SpeakerDiarizer::ClusterMap final = clusters;
    if (!neural)
        if (auto cut = diarizer.cutPoint(history)) final = *cut;
    std::vector<int> result(v.size());
    for (const auto& [key, members] : final)
        for (int m : members) result[m] = key;
    return result;
}

}  // namespace LorvanAudio::testing
