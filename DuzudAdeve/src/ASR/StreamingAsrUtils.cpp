/*
 * Small helpers for chunked recognisers: they append converted audio to a caller-owned buffer,
 * flush its tail, clear the shared state and decode tokens.
 */
#include "DuzudAdeve/ASR/StreamingAsrUtils.h"

#include <algorithm>

namespace DuzudAdeve::StreamingAsrUtils {

void appendAudio(const platform::PcmBlock& buffer, const AudioConverter& converter, std::vector<float>& audioBuffer) {
    const std::vector<float> converted = converter.resampleBuffer(buffer);
    audioBuffer.insert(audioBuffer.end(), converted.begin(), converted.end());
}

void resetSharedState(std::vector<float>& audioBuffer, std::vector<int>& accumulatedTokenIds, int& processedChunks) {
    audioBuffer.clear();
    accumulatedTokenIds.clear();
    processedChunks = 0;
}

// Returns whether a chunk was processed; an empty buffer makes no call. If processChunk throws,
// the buffer is not cleared and keeps its padding.
bool processRemainingAudio(std::vector<float>& audioBuffer, int chunkSamples,
                           const std::function<void(const std::vector<float>&)>& processChunk) {
    if (audioBuffer.empty()) return false;
    const auto length = static_cast<std::size_t>(std::max(chunkSamples, 0));
    // Pads a short tail with silence: 1000 samples with a chunk of 1280 gain 280 zeros.
    if (audioBuffer.size() < length) audioBuffer.resize(length, 0.0f);
    const std::vector<float> chunk(audioBuffer.begin(), audioBuffer.begin() + static_cast<std::ptrdiff_t>(length));
    processChunk(chunk);
    audioBuffer.clear();
    return true;
}

std::string decodeTokens(const std::vector<int>& ids, const Tokenizer& tokenizer) {
    return tokenizer.decode(ids);
}

}  // namespace DuzudAdeve::StreamingAsrUtils
