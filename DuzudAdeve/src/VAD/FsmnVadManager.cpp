/*
 * Finds speech segments in audio by scoring 10 ms frames for silence and then smoothing those
 * scores into time ranges. Long audio is cut into overlapping windows; each passes through the
 * preprocessor and then the scorer, and the results are joined into one frame sequence. The
 * decision step works on that sequence alone and needs no model. A lock covers scoring and
 * decision together, so calls on one manager run one after another.
 */
#include "DuzudAdeve/VAD/FsmnVadManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/src/VAD/FsmnVadManagerInternals.h"

namespace DuzudAdeve {

namespace {

// Must stay in ascending order: `bucket` takes the first size that fits, and the error for too
// many frames reports the last as the limit.
constexpr std::array<int, 4> buckets{512, 1024, 2048, 3072};

}  // namespace

FsmnVadError::FsmnVadError(std::string message)
    : LocalizedError("ASR processing failed: " + message), message_(std::move(message)) {}

FsmnVadManager::FsmnVadManager(FsmnVadModels models) : models_(std::move(models)) {}

std::unique_ptr<FsmnVadManager> FsmnVadManager::load(const DownloadProgressHandler& progressHandler,
                                                     const std::optional<std::filesystem::path>& modelsRoot) {
    return std::make_unique<FsmnVadManager>(
        FsmnVadModels::load(FsmnVadModels::download(false, progressHandler, modelsRoot)));
}

std::vector<FsmnVadSegment> FsmnVadManager::detect(std::span<const float> audio) {
    std::lock_guard guard(lock_);
    return FsmnVadManagerInternals::decide(FsmnVadManagerInternals::silenceProbabilities(*this, audio));
}

// The lock is taken in the other overload, so reading and resampling the file do not hold it.
std::vector<FsmnVadSegment> FsmnVadManager::detect(const std::filesystem::path& audioFile) {
    const auto samples = AudioConverter().resampleAudioFile(audioFile);
    return detect(samples);
}

int FsmnVadManagerInternals::bucket(std::int64_t frames) {
    for (int size : buckets)
        if (size >= frames) return size;
    return 0;
}

std::vector<float> FsmnVadManagerInternals::chunkSilence(FsmnVadManager& manager, std::span<const float> samples) {
    const auto n = static_cast<std::int64_t>(samples.size());
    std::vector<float> scaled(samples.begin(), samples.end());
    for (float& value : scaled) value *= 32768.0f;
    const platform::DictionaryFeatureProvider waveform(
        platform::FeatureMap{{"waveform", platform::MultiArray::of({1, n}, std::move(scaled))}});
    // waveform: float32 [1, n] samples × 32768 -> features: float32 [1, E, 400], one frame per 10 ms.
    const auto preprocessed = manager.models_.preprocessor->prediction(waveform);
    const auto features = preprocessed.featureValue("features");
    if (!features) throw FsmnVadError("FSMN-VAD preprocessor produced no `features`");
    if (features->rank() < 3 || features->shape()[2] < featureWidth)
        throw FsmnVadError("FSMN-VAD preprocessor produced `features` of shape " + platform::describeShape(features->shape()));
    const std::int64_t frames = features->shape()[1];
    // An empty result tells `silenceProbabilities` to stop.
    if (frames == 0) return {};
    const int size = bucket(frames);
    if (size == 0)
        throw FsmnVadError("FSMN-VAD preprocessor produced " + std::to_string(frames) + " frames, more than " +
                           std::to_string(buckets.back()));
    // Features are copied into a bucket-sized array, so the scorer sees one of four lengths: 600
    // frames go into a bucket of 1024.
    platform::MultiArray feats({1, size, featureWidth}, platform::ArrayDataType::float32);
    float* into = feats.dataPointer<float>();
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        for (std::int64_t k = 0; k < featureWidth; ++k) {
            const std::int64_t at[] = {0, frame, k};
            into[frame * featureWidth + k] = static_cast<float>(features->value(at));
        }
    }
    const platform::DictionaryFeatureProvider input(platform::FeatureMap{{"feats", feats}});
    // feats: float32 [1, B, 400], B a bucket, frames past E zero -> scores: float32 [1, B, 2], silence first.
    const auto scored = manager.models_.scorer->prediction(input);
    const auto scores = scored.featureValue("scores");
    if (!scores) throw FsmnVadError("FSMN-VAD scorer produced no `scores`");
    // The scorer may return more rows than there are real frames, but not fewer; the padding rows
    // are never read below.
    if (scores->rank() < 3 || scores->shape()[1] < frames || scores->shape()[2] < 1)
        throw FsmnVadError("FSMN-VAD scorer produced `scores` of shape " + platform::describeShape(scores->shape()));
    std::vector<float> silence(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        const std::int64_t at[] = {0, i, 0};
        silence[static_cast<std::size_t>(i)] = static_cast<float>(scores->value(at));
    }
    return silence;
}

// Scores stay aligned across windows by stepping back two frames. If the first window yields 3050
// frames, the next starts at sample (3050 - 2) * 160 = 487680, and its first two scores, for
// frames 3048 and 3049, are dropped as already known.
std::vector<float> FsmnVadManagerInternals::silenceProbabilities(FsmnVadManager& manager, std::span<const float> audio) {
    std::vector<float> result;
    const auto count = static_cast<std::int64_t>(audio.size());
    std::int64_t start = 0;
    bool first = true;
    while (start < count) {
        const std::int64_t end = std::min<std::int64_t>(count, start + windowSamples);
        auto values = chunkSilence(manager, audio.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        const std::size_t skip = first ? 0 : 2;
        // Without a new frame `start` would not advance, and a later window would be scored again
        // without end.
        if (values.size() <= skip) break;
        result.insert(result.end(), values.begin() + static_cast<std::ptrdiff_t>(skip), values.end());
        first = false;
        if (start + windowSamples >= count) break;
        start = (static_cast<std::int64_t>(result.size()) - 2) * frameSamples;
    }
    return result;
}

// Smooths frames over a sliding 20-frame window and turns runs into millisecond ranges. With
// speech in frames 100 to 199, the count reaches 15 at frame 114, so the segment starts at frame
// 79. The window turns silent at frame 204, the 80th silent step is frame 283, and the end is
// frame 213: 790 to 2130 ms.
std::vector<FsmnVadSegment> FsmnVadManagerInternals::decide(std::span<const float> silence) {
    constexpr int windowLength = 20, toSpeech = 15, toSilence = 15, lead = 35, tail = 70, closingRun = 80;
    constexpr int maxFrames = 6000;
    std::vector<FsmnVadSegment> segments;
    std::deque<bool> window(windowLength, false);
    int speechCount = 0;
    bool windowSpeech = false, open = false;
    int start = 0, silenceRun = 0;
    const int frames = static_cast<int>(silence.size());
    for (int i = 0; i < frames; ++i) {
        const bool speech = silence[static_cast<std::size_t>(i)] <= 0.2f;
        // Keeps a running count by adding the new frame and taking off the one about to leave, so
        // this must precede the pop.
        speechCount += (speech ? 1 : 0) - (window.front() ? 1 : 0);
        window.pop_front();
        window.push_back(speech);
        if (!windowSpeech && speechCount >= toSpeech) windowSpeech = true;
        else if (windowSpeech && speechCount <= toSilence) windowSpeech = false;
        if (!open) {
            if (!windowSpeech) continue;
            open = true;
            start = std::max(0, i - lead);
            silenceRun = 0;
        } else if (windowSpeech) {
            silenceRun = 0;
        } else if (++silenceRun >= closingRun) {
            segments.push_back({start * 10, (i - tail) * 10});
            open = false;
            windowSpeech = false;
            continue;
        }
        // Caps a segment at 6000 frames, or 60 s, lead included. Clearing `windowSpeech` lets
        // speech that goes on open a new segment at the next frame.
        if (i - start >= maxFrames) {
            segments.push_back({start * 10, i * 10});
            open = false;
            windowSpeech = false;
        }
    }
    // Speech still open when the audio ends is closed at the full length, with no tail adjustment.
    if (open) segments.push_back({start * 10, frames * 10});
    return segments;
}

}  // namespace DuzudAdeve
