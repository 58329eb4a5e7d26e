#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "DuzudAdeve/Diarizer/CampPlus/CampPlusModels.h"

namespace DuzudAdeve {

// Turns a stretch of speech into one unit-length voice vector; two takes of one voice lie close in
// cosine similarity. Runs one call at a time.
class CampPlusEmbedder {
public:
    // The length of the vectors the network produces (not checked on its output).
    static constexpr std::size_t embeddingDim = 192;

    explicit CampPlusEmbedder(CampPlusModels models);

    // Downloads the models when absent (see CampPlusModels::download) and loads them.
    static CampPlusEmbedder load(const DownloadProgressHandler& progressHandler = {},
                                 const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);

    // 16 kHz mono samples in ±1, all through one prediction of each model. Throws ASRError
    // (processingFailed) for a missing output and the runtime's errors.
    std::vector<float> embed(const std::vector<float>& audio);
    // The whole file, converted to 16 kHz mono first (the converter's errors are thrown).
    std::vector<float> embed(const std::filesystem::path& audioFile);

    // The dot product over the positions both lists have (the cosine similarity of two embeddings).
    static float cosine(const std::vector<float>& a, const std::vector<float>& b);

private:
    CampPlusModels models_;
    std::mutex lock_;
};

}  // namespace DuzudAdeve
