#pragma once
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "DuzudAdeve/Diarizer/DiarizerMemoryOptimizer.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/Signposter.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// What a chunk handler answers: keep sending chunks, or send no more.
enum class SegmentationChunkContinuation { proceed, stop };

// Called on the processing thread once per decoded chunk, in chunk order.
using SegmentationChunkHandler = std::function<SegmentationChunkContinuation(SegmentationChunk)>;

// The first stage of offline diarization: slides the analysis window over the recording, runs the
// powerset segmentation model on batches of up to 32 windows and decodes every window into class
// log-probabilities and 0/1 activity of three local speakers. One processor serves one run at a time
// (its pooled input arrays are shared by shape).
class OfflineSegmentationProcessor {
public:
    static constexpr int maxBatch = 32;
    static constexpr int localSpeakers = 3;

    explicit OfflineSegmentationProcessor(Signposter signposter = {});

    // Throws OfflineDiarizationError.noSpeechDetected for an empty source, processingFailed for an
    // unusable model output, CancellationError before a batch or a prediction, and the source's and
    // the model's own errors. Chunks handed to the handler stay handed when a later step fails.
    SegmentationOutput process(const AudioSampleSource& audioSource, const platform::NeuralModel& segmentationModel,
                               const OfflineDiarizerConfig& config, const SegmentationChunkHandler& chunkHandler = {},
                               std::stop_token stop = {});

    // Classes in model order → active local speakers.
    static const std::vector<std::vector<int>>& powerset();

    // "[Profiling] " + message + "\n" on standard error.
    static void emitProfileLog(std::string_view message);

private:
    AppLogger logger_{"OfflineSegmentation"};
    Signposter signposter_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

}  // namespace DuzudAdeve
