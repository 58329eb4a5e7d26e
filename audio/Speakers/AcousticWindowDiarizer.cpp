#include "audio/Speakers/AcousticWindowDiarizer.h"

#include "audio/Speakers/NeuralSpeakerEmbedder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LorvanAudio {

SpeakerDiarizer AcousticWindowDiarizer::defaultDiarizer(std::shared_ptr<NeuralSpeakerEmbedder> embedder) {
    return SpeakerDiarizer(0.35f, 3.0, 3.0f, 0.5f, std::move(embedder), "local");
}

AcousticWindowDiarizer::AcousticWindowDiarizer(SpeakerDiarizer diarizer) : diarizer_(std::move(diarizer)) {}

AcousticWindowDiarizer::AcousticWindowDiarizer(SpeakerModel& speakerModel)
    : diarizer_(defaultDiarizer(speakerModel.embedder())) {}

std::vector<LorvanCore::SpeakerReconciler::Span> AcousticWindowDiarizer::cluster(
    std::span<const float> samples, int64_t windowStartMs,
    const std::vector<LorvanCore::SpeakerReconciler::Span>& spans, double sampleRate) {
    if (spans.empty() || samples.empty()) return {};
    // Speech whose 20-ms frames all stand this far under the window's loud speech, for two seconds or more,
    // is no talker at this microphone: what the echo canceller leaves of a call's turn comes out 37-52 dB
    // under the turn, a quieter talker 18 dB. Read by its sounds, that leftover (the part of the voice the
    // filter could not predict, floored by the suppressor) is another voice; it takes its neighbour's label
    // instead. The detector often hears it as one stretch with the next turn, so it is found frame by frame.
    // Loud speech is the level one heard frame in a hundred exceeds: the loudest frame alone may be a knock
    // on the microphone, which would make every turn of a whole meeting faint. Over speech that level stays
    // within 1-3 dB of the loudest frame, where the 30 dB were set (one frame in ten: 5-12 dB under it).
    constexpr float faintBelowLoudest = 1e-3f;  // 30 dB
    constexpr double loudShare = 0.01;
    constexpr std::int64_t faintMs = 2000, frameMs = 20;
    const auto frame = std::size_t(sampleRate * double(frameMs) / 1000);
    auto sampleAt = [&](std::int64_t ms) {
        return std::size_t(std::clamp(double(ms - windowStartMs) * sampleRate / 1000, 0.0, double(samples.size())));
    };
    auto energyAt = [&](std::int64_t ms) {
        const auto from = sampleAt(ms), to = std::min(samples.size(), from + frame);
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
        return to > from ? sum / double(to - from) : 0.0;
    };
    std::vector<double> heard;
    for (const auto& span : spans)
        for (std::int64_t ms = std::max(span.startMs, windowStartMs); ms + frameMs <= span.endMs; ms += frameMs) {
            if (sampleAt(ms + frameMs) >= samples.size()) break;
            heard.push_back(energyAt(ms));
        }
    double top = 0;
    if (!heard.empty()) {
        const auto loud = heard.begin() + std::ptrdiff_t(double(heard.size() - 1) * (1 - loudShare));
        std::nth_element(heard.begin(), loud, heard.end());
        top = *loud;
    }
    heard = {};
    struct Part {
        std::int64_t startMs, endMs;
        bool faint;
    };
    std::vector<std::vector<Part>> parts(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::int64_t heardFrom = spans[i].startMs, quietFrom = -1, ms = spans[i].startMs;
        auto closeQuiet = [&](std::int64_t at) {
            if (quietFrom >= 0 && at - quietFrom >= faintMs) {
                if (quietFrom > heardFrom) parts[i].push_back({heardFrom, quietFrom, false});
                parts[i].push_back({quietFrom, at, true});
                heardFrom = at;
            }
            quietFrom = -1;
        };
        for (; ms + frameMs <= spans[i].endMs; ms += frameMs) {
            // Outside the window nothing is heard, faint or not: the diarizer places that speech.
            const bool inside = ms >= windowStartMs && sampleAt(ms + frameMs) < samples.size();
            if (inside && energyAt(ms) < top * faintBelowLoudest) {
                if (quietFrom < 0) quietFrom = ms;
            } else {
                closeQuiet(ms);
            }
        }
        closeQuiet(spans[i].endMs);
        if (heardFrom < spans[i].endMs) parts[i].push_back({heardFrom, spans[i].endMs, false});
    }
    std::vector<LorvanCore::TranscriptSegment> segments;
    for (const auto& of : parts)
        for (const auto& part : of)
            if (!part.faint)
                segments.push_back({double(part.startMs) / 1000, double(part.endMs) / 1000, "",
                                    LorvanCore::AudioTrack::systemAudio, 0});
    const auto runs = diarizer_.follow(segments, samples, sampleRate, double(windowStartMs) / 1000);
    // Every part's labelled pieces in order; a faint part's left empty until its neighbours are known.
    std::vector<LorvanCore::SpeakerReconciler::Span> result;
    std::vector<std::size_t> faint;  // where in result a faint part stands
    std::size_t segment = 0;
    for (const auto& of : parts)
        for (const auto& part : of) {
            if (part.faint) {
                faint.push_back(result.size());
                result.push_back({"", part.startMs, part.endMs});
                continue;
            }
            const auto& own = runs[segment++];
            for (std::size_t k = 0; k < own.size(); ++k) {
                const std::int64_t start = k == 0 ? part.startMs : std::llround(own[k].start * 1000);
                const std::int64_t end = k + 1 == own.size() ? part.endMs : std::llround(own[k].end * 1000);
                result.push_back({own[k].label, start, end});
            }
        }
    // A faint part takes the label of the heard speech nearest it in time, the earlier on a tie; none, when
    // nothing else was heard.
    for (std::size_t at : faint) {
        std::optional<std::size_t> nearest;
        std::int64_t nearestGap = 0;
        for (std::size_t k = 0; k < result.size(); ++k) {
            if (result[k].label.empty()) continue;
            const auto gap = std::max<std::int64_t>(
                0, std::max(result[k].startMs, result[at].startMs) - std::min(result[k].endMs, result[at].endMs));
            if (!nearest || gap < nearestGap || (gap == nearestGap && result[k].startMs < result[*nearest].startMs)) {
                nearest = k;
                nearestGap = gap;
            }
        }
        if (nearest) result[at].label = result[*nearest].label;
    }
    std::erase_if(result, [](const auto& span) { return span.label.empty(); });
    return result;
}

}  // namespace LorvanAudio
