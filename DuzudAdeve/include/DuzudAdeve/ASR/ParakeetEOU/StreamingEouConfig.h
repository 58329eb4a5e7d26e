#pragma once
#include <string>

#include "DuzudAdeve/ModelHub/Repo.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The three published chunk sizes of the end-of-utterance model. The 320-ms size works on 630-ms
// windows: 630, not 320, is its duration.
enum class StreamingChunkSize { ms160, ms320, ms1280 };

namespace StreamingChunkSizes {
int durationMs(StreamingChunkSize size);      // 160, 630, 1280
int chunkSamples(StreamingChunkSize size);    // the window the encoder sees: 2560, 10080, 20480
int shiftSamples(StreamingChunkSize size);    // how far the stream moves per window: 1280, 5120, 20480
int melFrames(StreamingChunkSize size);       // of a full window: 17, 64, 129
int validOutputLen(StreamingChunkSize size);  // encoder frames decoded per window: 2, 4, 16
int preCacheSize(StreamingChunkSize size);    // 16, 9, 16
std::string modelSubdirectory(StreamingChunkSize size);  // "160ms", "320ms", "1280ms"
Repo repo(StreamingChunkSize size);
// round(shift × 1000 / (valid × 16000)), half away from zero: 40, 80, 80.
int tokenFrameMs(StreamingChunkSize size);
}  // namespace StreamingChunkSizes

// The caller's choices for an end-of-utterance recogniser.
struct StreamingEouConfig {
    StreamingChunkSize chunkSize = StreamingChunkSize::ms160;
    // Tokenless time after the end-of-utterance token that confirms it; 0 or less confirms at once.
    int eouDebounceMs = 1280;
    // Keeps every window's mel features for saveDebugFeatures.
    bool debugFeatures = false;
    // Accepted and logged; the models run on the CPU.
    platform::ModelConfiguration modelConfiguration{};

    // Throws ASRError::invalidConfiguration naming the field.
    void validate() const;
};

}  // namespace DuzudAdeve
