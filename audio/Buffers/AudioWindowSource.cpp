/*
 * Finds the samples for a time window by trying the cheapest source first. The ring is asked for
 * the whole window, then a window that straddles the ring's oldest sample is joined from file and
 * ring, and last the whole window is read from the file. File reads are brought to the exact
 * sample count the times imply, so either source gives windows of the same length.
 */
#include "audio/Buffers/AudioWindowSource.h"

#include <algorithm>
#include <string>

#include "audio/Files/AudioFileReader.h"

namespace LorvanAudio {

AudioWindowSource::WindowError::WindowError(std::int64_t startMs, std::int64_t endMs)
    : LocalizedError("Audio from " + std::to_string(startMs) + "ms to " + std::to_string(endMs) +
                     "ms is neither in memory nor in the recording."),
      startMs_(startMs),
      endMs_(endMs) {}

namespace {

std::vector<float> afterSilence(std::size_t silentLead, std::vector<float> samples) {
    if (silentLead > 0) samples.insert(samples.begin(), silentLead, 0.0f);
    return samples;
}

}  // namespace

AudioWindowSource::Window AudioWindowSource::samples(std::int64_t a, std::int64_t b, std::size_t silentLead) const {
    // An empty or reversed window isn't an error: it yields just the lead.
    if (a >= b) return {std::vector<float>(silentLead, 0.0f), Origin::memory};
    // The ring's windows are short: a copy for the lead costs nothing worth sparing.
    if (ring_) {
        // A refusal here raises the ring's missed-read count, even if the file then supplies the
        // window.
        if (auto whole = ring_->readMilliseconds(a, b)) return {afterSilence(silentLead, std::move(*whole)), Origin::memory};
    }
    if (!fileURL_) throw WindowError(a, b);
    if (ring_) {
        // For example, at 16 kHz with oldest sample 160000 (10 s), the split falls at 11000 ms.
        const auto range = ring_->availableRange();
        const std::int64_t oldest = range.lowerBound;
        // One second after the oldest resident sample, so the ring half is safe from the appends
        // that may land between this test and the read.
        const auto split =
            static_cast<std::int64_t>((sampleRate_ + static_cast<double>(oldest)) / sampleRate_ * 1000.0);
        // The ring must already have dropped something, both halves must be non-empty, and the
        // ring must have been written up to b.
        if (oldest >= 1 && a < split && split < b && range.upperBound >= samplePosition(b, sampleRate_)) {
            // The ring's half is copied before the file is opened, so appends during the slower
            // file read can't overwrite it.
            if (auto recent = ring_->readMilliseconds(split, b)) {
                // The file's part is most of a long window: read where the ring's part fits after it.
                if (auto older = fromFile(a, split, silentLead, recent->size())) {
                    older->insert(older->end(), recent->begin(), recent->end());
                    return {std::move(*older), Origin::file};
                }
            }
        }
    }
    if (auto whole = fromFile(a, b, silentLead, 0)) return {std::move(*whole), Origin::file};
    throw WindowError(a, b);
}

std::optional<std::vector<float>> AudioWindowSource::fromFile(std::int64_t a, std::int64_t b, std::size_t silentLead,
                                                              std::size_t spare) const {
    // Computed the same way as the ring's count, which lets the two halves meet exactly at the
    // split.
    const std::int64_t expected = samplePosition(b, sampleRate_) - samplePosition(a, sampleRate_);
    // A twentieth of a second: 800 samples at 16 kHz.
    const auto tolerance = static_cast<std::int64_t>(sampleRate_ / 20);
    const double start = static_cast<double>(a) / 1000.0;
    const double duration = static_cast<double>(b - a) / 1000.0;
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(0, expected));
    std::vector<float> got;
    const auto read = [&] { return static_cast<std::int64_t>(got.size() - silentLead); };
    try {
        got.reserve(silentLead + wanted + spare);
        got.assign(silentLead, 0.0f);
        AudioFileReader::appendSamples(*fileURL_, sampleRate_, start, duration, got);
    } catch (const std::exception&) {
        // Drops whatever a failed read left behind but keeps the lead, so read() counts 0.
        got.assign(silentLead, 0.0f);
    }
    // Too few samples may mean the WAV is still being written, so the reader for growing files
    // gets a try; its result replaces the first one.
    if (read() < expected - tolerance) {
        if (auto growing = AudioFileReader::growingWAVSamples(*fileURL_, sampleRate_, start, duration)) {
            got.resize(silentLead);
            got.insert(got.end(), growing->begin(), growing->end());
        }
    }
    if (read() < expected - tolerance) return std::nullopt;
    // Trims a surplus and fills a shortfall within the tolerance with zeros.
    got.resize(silentLead + wanted, 0.0f);
    return got;
}

// Measured against the ring's newest sample; without a ring there is nothing to lag behind, hence
// 0.
double AudioWindowSource::secondsBehind(std::int64_t positionMs) const {
    if (!ring_) return 0;
    const std::int64_t behind = ring_->writtenSamples() - samplePosition(positionMs, sampleRate_);
    return static_cast<double>(std::max<std::int64_t>(0, behind)) / ring_->sampleRate();
}

}  // namespace LorvanAudio
