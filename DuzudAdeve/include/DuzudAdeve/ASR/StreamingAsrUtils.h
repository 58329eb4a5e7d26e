#pragma once
#include <functional>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Tokenizer.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "platform/audio/PcmBlock.h"

namespace DuzudAdeve::StreamingAsrUtils {

// The audio-buffer and token bookkeeping streaming recognisers share. The arrays and counters
// belong to the calling recogniser, which runs these under its own serialisation.

// Appends the block converted to the converter's target format; on a conversion error the buffer
// is left as it was.
void appendAudio(const platform::PcmBlock& buffer, const AudioConverter& converter, std::vector<float>& audioBuffer);

void resetSharedState(std::vector<float>& audioBuffer, std::vector<int>& accumulatedTokenIds, int& processedChunks);

// Hands what is left in the buffer, zero-padded to one chunk, to `processChunk` and empties the
// buffer; false (and no call) when it was empty. When `processChunk` throws, the buffer keeps its
// samples and the padding.
bool processRemainingAudio(std::vector<float>& audioBuffer, int chunkSamples,
                           const std::function<void(const std::vector<float>&)>& processChunk);

// Exactly what Tokenizer::decode gives.
std::string decodeTokens(const std::vector<int>& ids, const Tokenizer& tokenizer);

}  // namespace DuzudAdeve::StreamingAsrUtils
