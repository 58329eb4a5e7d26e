/*
 * Finds speakers in a recording who may be the same person under two labels. Each speaker's
 * longest segments are read from the audio and turned into one voiceprint; each voiceprint is then
 * compared with those of speakers who talked longer, and the closest match counts as a duplicate
 * if it reaches a threshold chosen by talk time. Microphone segments take no part in the voice
 * comparison. A speaker whose voice cannot be measured is left out of the results.
 */
#include "LorvanApp/Controllers/Meetings/Recorded/SpeakerVoiceComparison.h"

#include <algorithm>
#include <cmath>

#include "LorvanCore/Analysis/MeetingTalkShare.h"

namespace LorvanApp {

using LorvanCore::AttributedSegment;
using LorvanCore::AttributionSource;
using LorvanCore::MeetingTalkShare;

namespace {

std::vector<AttributedSegment> withoutMicrophone(const std::vector<AttributedSegment>& segments) {
    std::vector<AttributedSegment> out;
    for (const auto& s : segments)
        if (s.source != AttributionSource::localMicrophone) out.push_back(s);
    return out;
}

// Adds the clips' embeddings and scales the sum to length 1, which makes dividing by their number
// unnecessary: {1, 0} and {0, 1} add up to {1, 1} and become about {0.71, 0.71}. Embeddings of
// unequal length are cut to the shortest.
std::optional<SpeakerVoiceComparison::Voiceprint> averaged(const std::vector<std::vector<float>>& clips,
                                                           const SpeakerVoiceComparison::Sources& sources) {
    std::vector<SpeakerVoiceComparison::Voiceprint> embeddings;
    for (const auto& clip : clips) {
        try {
            if (auto e = sources.embed(clip); e && !e->empty()) embeddings.push_back(std::move(*e));
        } catch (const std::exception&) {
            // One clip the model cannot embed leaves the others.
        }
    }
    if (embeddings.empty()) return std::nullopt;
    std::size_t length = embeddings[0].size();
    for (const auto& e : embeddings) length = std::min(length, e.size());
    std::vector<double> sum(length, 0.0);
    for (const auto& e : embeddings)
        for (std::size_t i = 0; i < length; ++i) sum[i] += e[i];
    double norm = 0;
    for (double v : sum) norm += v * v;
    norm = std::sqrt(norm);
    // Embeddings that cancel out have no direction to scale. Written as a negated comparison, the
    // test also rejects NaN.
    if (!(norm > 0.000001)) return std::nullopt;
    SpeakerVoiceComparison::Voiceprint out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = float(sum[i] / norm);
    return out;
}

}  // namespace

// A plain dot product, which equals the cosine only for vectors of length 1, as `averaged`
// returns. Voiceprints of different sizes cannot be compared and score 0.
float SpeakerVoiceComparison::similarity(const Voiceprint& a, const Voiceprint& b) {
    if (a.size() != b.size()) return 0;
    double dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) dot += double(a[i]) * double(b[i]);
    return float(dot);
}

std::map<std::string, SpeakerVoiceComparison::Voiceprint> SpeakerVoiceComparison::voiceprints(
    const std::vector<AttributedSegment>& segments, const std::filesystem::path& audio, double offset,
    const Sources& sources) {
    std::map<std::string, Voiceprint> out;
    std::error_code error;
    if (!std::filesystem::exists(audio, error) || !sources.read) return out;
    const auto remote = withoutMicrophone(segments);
    for (const auto& share : MeetingTalkShare::shares(remote)) {
        std::vector<const AttributedSegment*> own;
        for (const auto& s : remote)
            if (s.speaker == share.speaker) own.push_back(&s);
        // Longest first, so the audio is gathered from few, long stretches; segments of equal
        // length keep their transcript order.
        std::stable_sort(own.begin(), own.end(),
                         [](auto* a, auto* b) { return (a->end - a->start) > (b->end - b->start); });
        std::vector<std::vector<float>> clips;
        double gathered = 0;
        for (const auto* s : own) {
            // Tested before a clip is added, so the total may pass the target by up to one clip.
            if (gathered >= gatheredSeconds) break;
            const double length = std::min(s->end - s->start, clipSeconds);
            if (length < shortestClipSeconds) continue;
            try {
                // Segment times are meeting times, while the file begins at `offset`: with an
                // offset of 5, a segment at 12 s is read from 7 s. One that starts before the file
                // is read from 0.
                clips.push_back(sources.read(audio, std::max(s->start - offset, 0.0), length));
                // Counted only after a successful read, so a failed stretch is made up for by the
                // next segment.
                gathered += length;
            } catch (const std::exception&) {
                // An unreadable stretch adds nothing.
            }
        }
        if (clips.empty()) continue;
        std::optional<Voiceprint> print;
        // This model takes one continuous signal, so the clips are joined with silence between
        // them, two gaps for three clips. The other embeds each clip by itself and averages, and
        // is used only when this one is unset.
        if (sources.diarizerVoiceprint) {
            std::vector<float> joined;
            for (std::size_t i = 0; i < clips.size(); ++i) {
                if (i > 0) joined.insert(joined.end(), silenceSamples, 0.0f);
                joined.insert(joined.end(), clips[i].begin(), clips[i].end());
            }
            print = sources.diarizerVoiceprint(joined);
        } else if (sources.embed) {
            print = averaged(clips, sources);
        }
        if (print) out.emplace(share.speaker, std::move(*print));
    }
    return out;
}

std::map<std::string, SpeakerVoiceComparison::Closest> SpeakerVoiceComparison::closestVoices(
    const std::vector<AttributedSegment>& segments, const std::filesystem::path& audio, double offset,
    const Sources& sources) {
    std::map<std::string, Closest> out;
    const auto prints = voiceprints(segments, audio, offset, sources);
    const auto shares = MeetingTalkShare::shares(withoutMicrophone(segments));
    if (shares.size() < 2 || prints.empty()) return out;
    // Starts at 1 because nobody talked longer than the first speaker. The strict comparison of
    // seconds also keeps two speakers from naming each other: with A at 300 s and B and C at 120 s
    // each, B and C are compared with A alone.
    for (std::size_t k = 1; k < shares.size(); ++k) {
        const auto own = prints.find(shares[k].speaker);
        if (own == prints.end()) continue;
        std::optional<Closest> best;
        for (const auto& candidate : shares) {
            if (candidate.speaker == shares[k].speaker || !(candidate.seconds > shares[k].seconds)) continue;
            const auto theirs = prints.find(candidate.speaker);
            if (theirs == prints.end()) continue;
            const float s = similarity(own->second, theirs->second);
            // Shares run from the most talkative down: an equal similarity keeps the earlier one.
            if (!best || s > best->similarity) best = Closest{candidate.speaker, s};
        }
        if (best) out.emplace(shares[k].speaker, *best);
    }
    return out;
}

// Maps a speaker to the longer-talking one they resemble. Matches are not followed further: C may
// map to B while B maps to A.
std::map<std::string, std::string> SpeakerVoiceComparison::likelyDuplicates(
    const std::vector<AttributedSegment>& segments, const std::filesystem::path& audio, double offset,
    const Sources& sources) {
    std::map<std::string, double> talk;
    // Counts all segments, microphone included, so these seconds can exceed those `closestVoices`
    // ranks by.
    for (const auto& share : MeetingTalkShare::shares(segments)) talk.emplace(share.speaker, share.seconds);
    std::map<std::string, std::string> out;
    for (const auto& [speaker, closest] : closestVoices(segments, audio, offset, sources)) {
        const auto t = talk.find(speaker);
        const bool talkedLong = t != talk.end() && t->second >= longTalkSeconds;
        if (closest.similarity >= (talkedLong ? longTalkThreshold : shortTalkThreshold))
            out.emplace(speaker, closest.speaker);
    }
    return out;
}

}  // namespace LorvanApp
