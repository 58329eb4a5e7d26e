/*
 * Turns incoming audio into the inputs of successive LS-EEND predictions. Samples pass through the
 * intake into the audio queue, whole chunks of it become normalised mel frames in the mel queue,
 * and emitNextChunk() loads one mel chunk and its mask into the single input object. One mutex
 * guards the queues, the running mean and the mask position. It is not recursive, so a thread
 * holding lock() must not call a method that takes it.
 */
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDFeatureProvider.h"

#include <algorithm>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDError.h"

namespace DuzudAdeve {

namespace {

constexpr float lseendLog10Scale = 0.43429446f;  // natural to base-10 logarithms

AudioMelSpectrogram lseendFrontEnd(const LSEENDMetadata& m) {
    return AudioMelSpectrogram(static_cast<int>(m.sampleRate), static_cast<int>(m.nMels), static_cast<int>(m.nFFT()),
                               static_cast<int>(m.hopLength), static_cast<int>(m.winLength), 0.0f, 1, 1e-10f,
                               AudioMelSpectrogram::LogFloorMode::clamped, true);
}

void lseendCopyChecked(const platform::MultiArray& array, std::span<const float> values) {
    if (static_cast<std::int64_t>(values.size()) != array.count())
        throw LSEENDError(LSEENDError::Kind::invalidInputSize, "Input size mismatch: new=" +
                                                                   std::to_string(values.size()) +
                                                                   " expected=" + std::to_string(array.count()));
    std::copy(values.begin(), values.end(), array.dataPointer<float>());
}

}  // namespace

LSEENDFeatureProvider::LSEENDFeatureProvider(const LSEENDMetadata& m, std::optional<Snapshot> snapshot)
    : metadata_(m),
      mel_(lseendFrontEnd(m)),
      converter_(static_cast<double>(m.sampleRate), false),
      intake_(static_cast<double>(m.sampleRate)) {
    // Zeros for the convDelay warm-up frames, then one chunk of ones. emitNextChunk() slides a
    // chunkSize window along this until it rests on the ones.
    decoderMask_.assign(static_cast<std::size_t>(m.convDelay), 0.0f);
    decoderMask_.insert(decoderMask_.end(), static_cast<std::size_t>(m.chunkSize), 1.0f);
    flushSampleCount_ = m.hopLength * (m.contextSize + m.convDelay * m.subsampling) + m.nFFT() / 2;
    if (snapshot) {
        melQueue_ = std::move(snapshot->melQueue);
        audioQueue_ = std::move(snapshot->audioQueue);
        cmnMean_ = std::move(snapshot->cmnMean);
        cmnCount_ = snapshot->cmnCount;
        decoderMaskEnd_ = snapshot->decoderMaskEnd;
        input_ = std::make_unique<LSEENDInput>(m, std::move(snapshot->state));
        return;
    }
    const auto half = m.nFFT() / 2;
    // These contexts make each audio chunk yield exactly chunkSize × subsampling frames. With hop
    // 100, nFFT 400 and a 1000-sample chunk, the slice is 1000 + 200 + 100 = 1300 samples, and
    // (1300 − 400) / 100 + 1 = 10 frames.
    audioQueue_ = StreamingChunkQueue(m.chunkSize * m.subsampling * m.hopLength, half, half - m.hopLength, 1);
    // A chunk with both contexts comes to melFrames() frames, the size of the input's mel array;
    // the two formulas must change together.
    melQueue_ = StreamingChunkQueue(m.subsampling * m.chunkSize, m.contextSize, m.contextSize - m.subsampling + 1,
                                    m.nMels);
    cmnMean_.assign(static_cast<std::size_t>(m.nMels), 0.0f);
    input_ = std::make_unique<LSEENDInput>(m);
}

std::int64_t LSEENDFeatureProvider::readyChunks() const {
    std::lock_guard guard(lock_);
    return melQueue_.readyChunks();
}

std::int64_t LSEENDFeatureProvider::cmnCount() const {
    std::lock_guard guard(lock_);
    return cmnCount_;
}

std::int64_t LSEENDFeatureProvider::decoderMaskEnd() const {
    std::lock_guard guard(lock_);
    return decoderMaskEnd_;
}

void LSEENDFeatureProvider::enqueueAudio(std::span<const float> samples, std::optional<double> sampleRate,
                                         bool eagerPreprocessing) {
    std::lock_guard guard(lock_);
    converted_.clear();
    intake_.push(samples, sampleRate, converted_);
    audioQueue_.append(converted_);
    if (eagerPreprocessing) processAudioQueueLocked();
}

std::size_t LSEENDFeatureProvider::enqueueAudioFile(const std::filesystem::path& file) {
    const auto samples = converter_.resampleAudioFile(file);
    std::lock_guard guard(lock_);
    audioQueue_.append(samples);
    processAudioQueueLocked();
    return samples.size();
}

void LSEENDFeatureProvider::drainRightContextWithSilence(bool flush) {
    std::lock_guard guard(lock_);
    converted_.clear();
    // What the resampler holds must be queued before the silence, or the last real samples would
    // land after a gap.
    intake_.finish(converted_);
    audioQueue_.append(converted_);
    audioQueue_.appendZeros(flushSampleCount_);
    const auto chunk = audioQueue_.chunkFloats;
    const auto r = std::max<std::ptrdiff_t>(0, audioQueue_.unreadFloats() - audioQueue_.contextFloats) % chunk;
    // The outer remainder serves the case r = 0: with chunk 8, r = 3 adds 5 zeros, while r = 0
    // adds none instead of 8.
    audioQueue_.appendZeros((chunk - r) % chunk);
    if (flush) processAudioQueueLocked();
}

// Repeats the queues' arithmetic without touching them, so it must follow any change to their
// sizes or to the drain. Take audio chunks of 8 with left context 4 and total context 4, mel
// chunks of 2 with 2 and 3, one band and a flush of 20. Then 16 samples give 20 unread, 2 audio
// chunks, 6 mel floats and 1 chunk; drained, 40 is padded to 44, giving 5, 12 and 4.
std::int64_t LSEENDFeatureProvider::chunksFor(std::int64_t samples, bool drained) const {
    std::lock_guard guard(lock_);
    const auto& audio = audioQueue_;
    std::int64_t unread = audio.leftContextFloats + samples;
    if (drained) {
        unread += flushSampleCount_;
        const auto r = std::max<std::int64_t>(0, unread - audio.contextFloats) % audio.chunkFloats;
        unread += (audio.chunkFloats - r) % audio.chunkFloats;
    }
    const std::int64_t audioChunks =
        unread < audio.paddedChunkFloats ? 0 : (unread - audio.contextFloats) / audio.chunkFloats;
    const auto& mel = melQueue_;
    const std::int64_t melFloats =
        mel.leftContextFloats + audioChunks * metadata_.subsampling * metadata_.chunkSize * metadata_.nMels;
    return melFloats < mel.paddedChunkFloats ? 0 : (melFloats - mel.contextFloats) / mel.chunkFloats;
}

// The caller must hold lock_. Audio short of a whole chunk gives no slice and waits for more.
void LSEENDFeatureProvider::processAudioQueueLocked() {
    const auto slice = audioQueue_.popAllChunks();
    if (!slice) return;
    auto features = mel_.computeFlatTransposed(*slice, 0, AudioMelSpectrogram::PaddingMode::prePadded);
    const auto bands = static_cast<std::size_t>(metadata_.nMels);
    const auto frames = static_cast<std::size_t>(features.melLength);
    float* values = features.mel.data();
    float* mean = cmnMean_.data();
    for (std::size_t f = 0; f < frames; ++f) {
        float* frame = values + f * bands;
        ++cmnCount_;
        const auto count = static_cast<float>(cmnCount_);
        for (std::size_t b = 0; b < bands; ++b) {
            const float value = frame[b] * lseendLog10Scale;
            // The mean takes in the frame before being subtracted, so the first frame after a
            // reset becomes zeros. Values 2 then 4 in a band give means 2 and 3, and outputs 0 and
            // 1.
            mean[b] += (value - mean[b]) / count;
            frame[b] = value - mean[b];
        }
    }
    melQueue_.append(std::span<const float>(values, frames * bands));
}

LSEENDInput* LSEENDFeatureProvider::emitNextChunk() {
    std::lock_guard guard(lock_);
    processAudioQueueLocked();
    const auto chunk = melQueue_.popNextChunk();
    if (!chunk) return nullptr;
    const auto frames = metadata_.chunkSize;
    const auto maskCount = static_cast<std::int64_t>(decoderMask_.size());
    const auto end = std::min(maskCount, decoderMaskEnd_ + frames);
    decoderMaskEnd_ = end;
    // Counts the zeros in the window, which lead the chunk. With chunkSize 10 and convDelay 25 the
    // mask has 35 entries; end runs 10, 20, 30, 35 and warm 10, 10, 5, 0.
    const auto warm = std::min(frames, maskCount - end);
    lseendCopyChecked(input_->decoderMask(),
                std::span<const float>(decoderMask_).subspan(static_cast<std::size_t>(end - frames),
                                                             static_cast<std::size_t>(frames)));
    lseendCopyChecked(input_->melFeatures(), *chunk);
    input_->warmupFrames = static_cast<int>(warm);
    // The same object is handed out each time, so a chunk has to be predicted before the next call
    // overwrites it.
    return input_.get();
}

LSEENDFeatureProvider::Snapshot LSEENDFeatureProvider::takeSnapshot() const {
    std::lock_guard guard(lock_);
    return Snapshot{input_->state().copy(), melQueue_, audioQueue_, cmnMean_, cmnCount_, decoderMaskEnd_};
}

void LSEENDFeatureProvider::rollback(Snapshot snapshot, bool keepingState) {
    std::lock_guard guard(lock_);
    // With keepingState only the features go back, and the model's state stays where later
    // predictions have brought it.
    if (!keepingState) input_->setState(std::move(snapshot.state));
    melQueue_ = std::move(snapshot.melQueue);
    audioQueue_ = std::move(snapshot.audioQueue);
    cmnMean_ = std::move(snapshot.cmnMean);
    cmnCount_ = snapshot.cmnCount;
    decoderMaskEnd_ = snapshot.decoderMaskEnd;
}

void LSEENDFeatureProvider::reset() {
    std::lock_guard guard(lock_);
    std::fill(cmnMean_.begin(), cmnMean_.end(), 0.0f);
    cmnCount_ = 0;
    decoderMaskEnd_ = 0;
    melQueue_.reset();
    audioQueue_.reset();
    intake_.reset();
    input_->resetState();
}

}  // namespace DuzudAdeve
