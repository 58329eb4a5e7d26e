#pragma once
// The LS-EEND feature session: audio at the model's rate becomes base-10 log-mel frames normalised by
// their running mean, cut into overlapping chunks with the decoder mask that hides the warm-up.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDMetadata.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDState.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/StreamingChunkQueue.h"

namespace DuzudAdeve {

class LSEENDFeatureProvider {
public:
    // Everything a session returns to, the model's state included (a deep copy).
    struct Snapshot {
        LSEENDState state;
        StreamingChunkQueue melQueue;
        StreamingChunkQueue audioQueue;
        std::vector<float> cmnMean;
        std::int64_t cmnCount = 0;
        std::int64_t decoderMaskEnd = 0;
    };

    explicit LSEENDFeatureProvider(const LSEENDMetadata& metadata, std::optional<Snapshot> restoringFrom = std::nullopt);

    // Whole mel chunks waiting.
    std::int64_t readyChunks() const;
    // No rate: the samples are at the model's rate. Other rates pass the stream's one resampler, which
    // holds back its filter's delay until the drain. Eager: turned into mel frames at once.
    void enqueueAudio(std::span<const float> samples, std::optional<double> sampleRate, bool eagerPreprocessing);
    // The file read and resampled before the lock is taken; returns the samples added.
    std::size_t enqueueAudioFile(const std::filesystem::path& file);
    // What the resampler holds, then silence that pushes everything received through the look-ahead,
    // padded to whole chunks.
    void drainRightContextWithSilence(bool flush);
    // The chunks a fresh session gives for `samples` samples at the model's rate, drained or not.
    std::int64_t chunksFor(std::int64_t samples, bool drained) const;
    // The next chunk loaded into the session's one input object, or none.
    LSEENDInput* emitNextChunk();
    Snapshot takeSnapshot() const;
    void rollback(Snapshot snapshot, bool keepingState);
    void reset();

    std::mutex& lock() const { return lock_; }
    std::int64_t cmnCount() const;
    std::int64_t decoderMaskEnd() const;
    const StreamingChunkQueue& audioQueue() const { return audioQueue_; }
    const StreamingChunkQueue& melQueue() const { return melQueue_; }
    LSEENDInput& input() { return *input_; }
    std::int64_t flushSampleCount() const { return flushSampleCount_; }

private:
    void processAudioQueueLocked();

    LSEENDMetadata metadata_;
    AudioMelSpectrogram mel_;
    AudioConverter converter_;
    AudioIntake intake_;
    std::vector<float> converted_;
    std::unique_ptr<LSEENDInput> input_;
    StreamingChunkQueue melQueue_;
    StreamingChunkQueue audioQueue_;
    std::vector<float> cmnMean_;
    std::int64_t cmnCount_ = 0;
    std::int64_t decoderMaskEnd_ = 0;
    mutable std::mutex lock_;
    std::vector<float> decoderMask_;
    std::int64_t flushSampleCount_ = 0;
};

}  // namespace DuzudAdeve
