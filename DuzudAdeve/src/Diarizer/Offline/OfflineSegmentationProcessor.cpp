/*
 * Cuts the audio into fixed-length windows, runs them through a neural model in batches, and turns
 * the class scores of each frame into normalised log-probabilities and 0/1 speaker weights.
 * process() makes one warm-up prediction, then loops: collect window offsets, fill the input
 * buffer, predict, decode, offer the chunk to the handler and append it to the output. Consecutive
 * windows share samples, so the order in which rows are filled matters, also across batches. The
 * statistics gathered on the way only feed the log lines at the end and do not change the result.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineSegmentationProcessor.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/VDSPOperations.h"
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

using Clock = std::chrono::steady_clock;
// Cumulative limits, not separate bins: a winning probability of 0.96 is counted under the first
// five entries, 0.5 to 0.95. The length must stay equal to that of Statistics::winningCounts,
// which is indexed by the same position.
constexpr std::array<float, 9> winningThresholds{0.5f, 0.7f, 0.8f, 0.9f, 0.95f, 0.98f, 0.99f, 0.995f, 0.999f};

std::string fixedSegmentation(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The chosen output as packed floats: a float32 dense array is read in place, anything else converted.
struct OutputValues {
    // Points either into the array's own storage or into converted, so the array must outlive this
    // struct when it was read in place. Moving the struct keeps the pointer valid, but a copy
    // would still point at the source's buffer.
    const float* data = nullptr;
    std::vector<float> converted;
};

OutputValues readValues(const platform::MultiArray& array) {
    OutputValues values;
    if (array.dataType() == platform::ArrayDataType::float32 && array.isDense()) {
        values.data = array.dataPointer<float>();
        return values;
    }
    // Other element types, and arrays with gaps between elements, are read one by one through
    // value(), because a raw pointer walk would assume packed floats.
    values.converted.resize(static_cast<std::size_t>(array.count()));
    for (std::int64_t i = 0; i < array.count(); ++i) values.converted[i] = static_cast<float>(array.value(i));
    values.data = values.converted.data();
    return values;
}

// Totals over the whole run. The two vectors have eight slots, one per row of powerset(), so a new
// row there needs a new slot here.
struct Statistics {
    std::vector<std::int64_t> classFrames = std::vector<std::int64_t>(8, 0);
    std::vector<float> classProbabilitySums = std::vector<float>(8, 0);
    std::array<std::int64_t, 9> winningCounts{};
    std::int64_t speechFrames = 0;
    std::int64_t maskSpeechFrames = 0;
    double winningSum = 0;
    double emptySum = 0;
    // The extremes start at the opposite ends of the probability range, so the first speech frame
    // replaces both. They are logged only if at least one speech frame was seen.
    float minWinning = 1.0f;
    float maxWinning = 0.0f;
    Clock::duration prepare{};
    Clock::duration prediction{};
    std::int64_t windows = 0;
};

}  // namespace

OfflineSegmentationProcessor::OfflineSegmentationProcessor(Signposter signposter)
    : signposter_(std::move(signposter)), memoryOptimizer_(makeDiarizerMemoryOptimizer()) {}

// Maps a model class index to the local speakers active in it: class 0 is silence, class 2 is
// speaker 1 alone, class 4 is speakers 0 and 1 together. The order must match the order of the
// model's output classes. The table is built once, so the returned reference stays valid between
// calls.
const std::vector<std::vector<int>>& OfflineSegmentationProcessor::powerset() {
    static const std::vector<std::vector<int>> table{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    return table;
}

// Writes straight to standard error and loops, since write() may accept only part of the line;
// written remembers how far it got.
void OfflineSegmentationProcessor::emitProfileLog(std::string_view message) {
    const std::string line = "[Profiling] " + std::string(message) + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // Zero is treated like an error, so the loop cannot spin without progress. The rest of the
        // line is dropped and the caller carries on.
        if (n <= 0) {
            static const AppLogger profilingLogger("OfflineSegmentation");
            profilingLogger.warning(std::string("Failed to write profiling log: ") + std::strerror(errno));
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

// Windows start at every multiple of the step below the sample count, so the last ones may be
// mostly padding: with 10 samples, a window of 10 and a step of 4, they start at 0, 4 and 8.
// Throws if the source is empty, if a stop is requested, or if the model's output cannot be used;
// in these cases no partial output is returned, though the handler may already have received
// chunks.
SegmentationOutput OfflineSegmentationProcessor::process(const AudioSampleSource& source,
                                                         const platform::NeuralModel& model,
                                                         const OfflineDiarizerConfig& config,
                                                         const SegmentationChunkHandler& chunkHandler,
                                                         std::stop_token stop) {
    const std::int64_t total = source.sampleCount();
    if (total <= 0) throw OfflineDiarizationError::noSpeechDetected();
    const std::int64_t chunkSize = config.samplesPerWindow();
    // A step of zero would make the offset loop below add the same window again and again, so it
    // is raised to at least one sample.
    const std::int64_t step = std::max<std::int64_t>(1, config.samplesPerStep());
    logger_.debug("Offline segmentation: chunkSize=" + std::to_string(chunkSize) +
                  ", stepSize=" + std::to_string(step) + ", totalSamples=" + std::to_string(total));

    const auto& classes = powerset();
    const int rows = static_cast<int>(classes.size());
    Statistics stats;
    // Keeps the last row of a batch, because the first row of the next batch copies its shared
    // samples from it.
    std::vector<float> window(static_cast<std::size_t>(chunkSize), 0.0f);
    std::int64_t lastOffset = 0;
    bool firstWindow = true;
    // Turns false once the handler answers stop. That ends only the callbacks; the remaining audio
    // is still segmented and returned.
    bool handlerWants = static_cast<bool>(chunkHandler);
    const double sampleRate = static_cast<double>(config.segmentation.sampleRate);
    const double windowSeconds = config.segmentation.windowDurationSeconds;
    const float onset = config.segmentation.speechOnsetThreshold;

    // The warm-up is optional: an exception derived from std::exception is logged and the real run
    // goes on.
    try {
        const std::vector<std::int64_t> shape{1, 1, chunkSize};
        const platform::MultiArray warm = memoryOptimizer_->getPooledBuffer(
            "offline_segmentation_warmup_" + std::to_string(chunkSize), shape, platform::ArrayDataType::float32);
        warm.fill(0);
        // audio: float32 [1, 1, chunk] of silence -> output dropped.
        model.prediction(ZeroCopyDiarizerFeatureProvider({{"audio", warm}}));
    } catch (const std::exception& error) {
        logger_.debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
    }

    SegmentationOutput output;
    output.numSpeakers = localSpeakers;
    std::int64_t frames = 0;
    std::int64_t chunkIndex = 0;
    std::int64_t nextOffset = 0;
    bool firstBatch = true;

    while (true) {
        if (stop.stop_requested()) throw platform::CancellationError();
        std::vector<std::int64_t> offsets;
        // nextOffset lives outside the loop, so each batch continues where the one before ended.
        // The last batch may hold fewer than maxBatch windows.
        for (; nextOffset < total && static_cast<int>(offsets.size()) < maxBatch; nextOffset += step)
            offsets.push_back(nextOffset);
        // After the first batch this is the normal end of the audio. The sample count is positive
        // here, so an empty first batch can only come from a maxBatch below one.
        if (offsets.empty()) {
            if (firstBatch)
                throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");
            break;
        }
        firstBatch = false;
        const std::int64_t n = static_cast<std::int64_t>(offsets.size());

        const std::vector<std::int64_t> batchShape{n, 1, chunkSize};
        // The batch size is part of the key, so a shorter last batch asks for a buffer of its own
        // shape.
        const platform::MultiArray input = memoryOptimizer_->getPooledBuffer(
            "offline_segmentation_audio_" + std::to_string(n) + "_" + std::to_string(chunkSize), batchShape,
            platform::ArrayDataType::float32);
        const auto prepareStart = Clock::now();
        float* rowsOut = input.dataPointer<float>();
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t offset = offsets[i];
            float* row = rowsOut + i * chunkSize;
            // With a window of 10 and a step of 4, the last 6 samples of the previous row move to
            // the front of this one and only 4 are read. The offset check makes sure the previous
            // row really is the window one step earlier.
            if (step < chunkSize && !firstWindow && lastOffset + step == offset) {
                // Overlapping windows: the shared part comes from the window before (already
                // silenced), only the new tail is read.
                const float* previous = i == 0 ? window.data() : row - chunkSize;
                const std::int64_t keep = chunkSize - step;
                // The copied part ends exactly where this row begins, so source and target do not
                // overlap and memcpy is allowed.
                std::memcpy(row, previous + step, static_cast<std::size_t>(keep) * sizeof(float));
                const std::int64_t readAt = offset + keep;
                // Near the end there may be fewer new samples than a step. With 12 samples, a
                // window of 10 and a step of 4, the window at 4 reads 2 samples from position 10;
                // the window at 8 would read from 14 and gets none.
                const std::int64_t fresh = readAt < total ? std::min(step, total - readAt) : 0;
                if (fresh > 0) {
                    source.copySamples(row + keep, readAt, fresh);
                    silenceNonFiniteSamples(std::span<float>(row + keep, static_cast<std::size_t>(fresh)));
                }
                // What could not be read must be zeroed explicitly, since the buffer may still
                // hold samples from earlier use.
                std::fill(row + keep + std::max<std::int64_t>(fresh, 0), row + chunkSize, 0.0f);
            } else {
                // Full read for the first window, and for all windows when the step is at least as
                // long as the window and nothing is shared.
                const std::int64_t count = std::max<std::int64_t>(0, std::min(total - offset, chunkSize));
                if (count > 0) {
                    source.copySamples(row, offset, count);
                    silenceNonFiniteSamples(std::span<float>(row, static_cast<std::size_t>(count)));
                }
                std::fill(row + count, row + chunkSize, 0.0f);
            }
            lastOffset = offset;
            firstWindow = false;
        }
        // The next batch's first window starts from this one's last.
        std::memcpy(window.data(), rowsOut + (n - 1) * chunkSize, static_cast<std::size_t>(chunkSize) * sizeof(float));
        stats.prepare += Clock::now() - prepareStart;
        stats.windows += n;

        // Checked again so that a stop requested while the buffer was being filled does not have
        // to wait for a whole prediction.
        if (stop.stop_requested()) throw platform::CancellationError();
        const auto predictionStart = Clock::now();
        platform::DictionaryFeatureProvider result;
        {
            const auto interval = signposter_.beginInterval("Segmentation Model Prediction");
            // audio: float32 [n, 1, chunk] -> segments: float32 [n, frames, classes] (log-scores).
            result = model.prediction(ZeroCopyDiarizerFeatureProvider({{"audio", input}}));
        }
        stats.prediction += Clock::now() - predictionStart;

        // Tries the two known names first, then takes the first output, in the order of
        // featureNames(), that yields an array. The assignment inside the condition below is
        // intended: it stores the value and tests whether there is one.
        std::optional<platform::MultiArray> scores = result.featureValue("segments");
        if (!scores) scores = result.featureValue("log_probs");
        if (!scores) {
            for (const auto& name : result.featureNames()) {
                if ((scores = result.featureValue(name))) break;
            }
        }
        if (!scores) {
            std::string names;
            for (const auto& name : result.featureNames()) names += (names.empty() ? "" : ", ") + name;
            throw OfflineDiarizationError::processingFailed(
                "Segmentation model missing expected multiarray output. Available: [" + names + "]");
        }
        const auto& dims = scores->shape();
        // A two-dimensional output is taken as the frames of a single window, so outBatch stays 1.
        std::int64_t outBatch = 1, classCount = 0;
        if (dims.size() == 2) {
            frames = dims[0];
            classCount = dims[1];
        } else if (dims.size() == 3) {
            outBatch = dims[0];
            frames = dims[1];
            classCount = dims[2];
        } else {
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " +
                                                            platform::describeShape(dims));
        }
        // Not fatal: surplus classes stay in the log-probabilities, but decoding maps them to the
        // last table row and the per-class statistics leave them out.
        if (classCount > rows) {
            logger_.error("Segmentation model returned " + std::to_string(classCount) + " classes but only " +
                          std::to_string(rows) + " powerset entries available");
        }
        const OutputValues values = readValues(*scores);
        const double frameDuration = windowSeconds / static_cast<double>(frames);
        std::vector<float> row(static_cast<std::size_t>(classCount));

        // Bounded by both counts, so neither offsets nor the score buffer is read past its end
        // when the model returns a different batch size.
        for (std::int64_t c = 0; c < n && c < outBatch; ++c) {
            output.chunkOffsets.push_back(static_cast<double>(offsets[c]) / sampleRate);
            FrameRows logRows;
            logRows.reserve(static_cast<std::size_t>(frames), static_cast<std::size_t>(frames * classCount));
            FrameRows weightRows(static_cast<std::size_t>(frames), localSpeakers, 0.0f);
            for (std::int64_t f = 0; f < frames; ++f) {
                // Scores are packed by window, then frame, then class. With 500 frames and 8
                // classes, frame 2 of window 1 starts at (500 + 2) * 8 = 4016.
                const float* scoresRow = values.data + (c * frames + f) * classCount;
                row.assign(scoresRow, scoresRow + classCount);
                int best = 0;
                // The strict comparison keeps the lowest index on a tie, so a tie with class 0 is
                // decoded as silence.
                for (int k = 1; k < classCount; ++k)
                    if (row[k] > row[best]) best = k;
                // Subtracting this value makes the exponentials of the row sum to 1, whatever
                // constant offset the scores carry. Two classes scored 0 and 0 give 0.693, so both
                // become -0.693, a probability of 0.5.
                const float lse = VDSPOperations::logSumExp(row);
                const std::span<float> logRow = logRows.appendRow(row.size());
                for (std::size_t k = 0; k < row.size(); ++k) logRow[k] = row[k] - lse;
                const int counted = std::min<int>(static_cast<int>(classCount), rows);
                for (int k = 0; k < counted; ++k) stats.classProbabilitySums[k] += std::exp(logRow[k]);
                if (best < rows) ++stats.classFrames[best];
                // Keeps the table lookup in range: a best class of 9 is decoded as row 7, all
                // three speakers.
                const int decoded = std::min(best, rows - 1);
                for (int speaker : classes[decoded])
                    if (speaker < localSpeakers) weightRows[f][speaker] = 1.0f;
                const float empty = classCount > 0 ? std::exp(logRow[0]) : 0.0f;
                if (!classes[decoded].empty()) {
                    ++stats.speechFrames;
                    const float p = decoded < classCount ? std::exp(logRow[decoded]) : 0.0f;
                    stats.minWinning = std::min(stats.minWinning, p);
                    stats.maxWinning = std::max(stats.maxWinning, p);
                    for (std::size_t t = 0; t < winningThresholds.size(); ++t)
                        if (p >= winningThresholds[t]) ++stats.winningCounts[t];
                    stats.winningSum += p;
                    stats.emptySum += empty;
                }
                // This count uses the total probability of speech, not the best class, so the two
                // can disagree. With silence at 0.4 and three speakers at 0.2 each, the frame
                // decodes as silence, yet 0.6 counts as speech for an onset of 0.5.
                if (std::clamp(1.0f - empty, 0.0f, 1.0f) >= onset) ++stats.maskSpeechFrames;
            }
            if (handlerWants) {
                // The handler and the chunk 0 log must come before the rows are moved into the
                // output below, which leaves both row sets emptied.
                SegmentationChunk chunk{chunkIndex, output.chunkOffsets.back(), frameDuration, logRows, weightRows};
                if (chunkHandler(std::move(chunk)) == SegmentationChunkContinuation::stop) handlerWants = false;
            }
            if (chunkIndex == 0) {
                std::array<int, localSpeakers> counts{};
                for (const auto& w : weightRows)
                    for (int s = 0; s < localSpeakers; ++s)
                        if (w[s] >= onset) ++counts[s];
                logger_.debug("Chunk 0 speaker frame counts: [" + std::to_string(counts[0]) + ", " +
                              std::to_string(counts[1]) + ", " + std::to_string(counts[2]) + "]");
            }
            output.logProbs.push_back(std::move(logRows));
            output.speakerWeights.push_back(std::move(weightRows));
            ++chunkIndex;
        }
    }

    const std::int64_t numChunks = static_cast<std::int64_t>(output.speakerWeights.size());
    std::int64_t totalFrames = 0;
    // Frames whose best class lies beyond the table were not counted, so this total can be smaller
    // than frames times chunks.
    for (auto count : stats.classFrames) totalFrames += count;
    if (totalFrames >= 1) {
        const std::int64_t speech = totalFrames - stats.classFrames[0];
        logger_.debug("Segmentation histogram: speechFrames=" + std::to_string(speech) +
                      " totalFrames=" + std::to_string(totalFrames) +
                      " speechRatio=" + fixedSegmentation(static_cast<double>(speech) / totalFrames, 3) +
                      " avgNonSpeechProb=" + fixedSegmentation(stats.classProbabilitySums[0] / totalFrames, 3));
    }
    // frames holds the value from the last batch, so this product is right only if the model
    // returns the same number of frames for each batch.
    if (frames * numChunks >= 1) {
        const double all = static_cast<double>(frames * numChunks);
        // Overlapping windows count the same audio more than once, so the seconds given here can
        // exceed the length of the recording.
        logger_.debug("Segmentation mask speech frames = " + std::to_string(stats.maskSpeechFrames) + " / " +
                      std::to_string(frames * numChunks) +
                      " (ratio=" + fixedSegmentation(stats.maskSpeechFrames / all, 3) + ", speechSeconds≈" +
                      fixedSegmentation(windowSeconds / frames * stats.maskSpeechFrames, 1) + "s)");
    }
    if (stats.speechFrames > 0) {
        const double count = static_cast<double>(stats.speechFrames);
        logger_.debug("Winning speaker probability stats: count=" + std::to_string(stats.speechFrames) +
                      ", avg=" + fixedSegmentation(stats.winningSum / count, 3) + ", min=" +
                      fixedSegmentation(stats.minWinning, 3) + ", max=" + fixedSegmentation(stats.maxWinning, 3));
        std::string distribution;
        for (std::size_t t = 0; t < winningThresholds.size(); ++t) {
            distribution += (t ? ", ≥" : "≥") + fixedSegmentation(winningThresholds[t], 3) + ":" +
                            std::to_string(stats.winningCounts[t]);
        }
        logger_.debug("Winning probability distribution " + distribution);
        logger_.debug("Empty-class probability on speech frames: avg=" + fixedSegmentation(stats.emptySum / count, 3));
    }
    // The timing line goes both to the logger and directly to standard error.
    if (stats.windows >= 1) {
        const double prepareMs = milliseconds(stats.prepare);
        const double predictionMs = milliseconds(stats.prediction);
        const std::string line = "Segmentation timings: windows=" + std::to_string(stats.windows) +
                                 " prepareTotal=" + fixedSegmentation(prepareMs, 2) +
                                 "ms (perWindow=" + fixedSegmentation(prepareMs / stats.windows, 4) +
                                 "ms) predictionTotal=" + fixedSegmentation(predictionMs, 2) +
                                 "ms (perWindow=" + fixedSegmentation(predictionMs / stats.windows, 4) + "ms)";
        logger_.debug(line);
        emitProfileLog(line);
    }

    // Counts the chunks that were decoded, which is lower than the number of windows prepared if
    // the model returned smaller batches.
    output.numChunks = numChunks;
    output.numFrames = frames;
    output.frameDuration = frames > 0 ? windowSeconds / static_cast<double>(frames) : 0;
    return output;
}

}  // namespace DuzudAdeve
