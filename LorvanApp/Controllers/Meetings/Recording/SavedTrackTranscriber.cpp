/*
 * Builds a finished transcript from the remote and microphone tracks of one meeting. Both tracks
 * are recognised in turn and reduced to speech, then dictated and echoed microphone lines are
 * dropped, and what is left is given speakers by voice. On a call the remote voices are separated
 * on a second thread while the microphone is being recognised, and that result is used only if the
 * later filtering left those lines unchanged. Segment times are on the meeting's clock throughout,
 * and the track offsets lead back to positions within a track.
 */
#include "LorvanApp/Controllers/Meetings/Recording/SavedTrackTranscriber.h"

#include <cstdio>
#include <future>
#include <map>
#include <set>

#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Live/CrossTalkFilter.h"
#include "LorvanCore/Live/TimelineAligner.h"
#include "LorvanCore/Services/Log.h"
#include "polish/Client/PolishError.h"

namespace LorvanApp {

using namespace LorvanCore;

namespace {

const CrossTalkFilter kCrossTalk{0.45, 4.0, 2};

// Converts a time on the meeting's clock to milliseconds from the start of a track: 12.5 seconds
// with an offset of 2 gives 10500. Fractions are cut towards zero, and a time before the track
// began comes out negative.
std::int64_t trackMs(double seconds, double offset) {
    return static_cast<std::int64_t>((seconds - offset) * 1000);
}

}  // namespace

std::string SavedTrackTranscriber::noSpeechMessage(float peak, float rms) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "No speech was found in this recording. The audio was captured (peak %.4f, average %.4f) but "
                  "nothing in it was loud enough to transcribe. The recording is kept in Recordings.",
                  double(peak), double(rms));
    return text;
}

std::vector<std::string> SavedTrackTranscriber::participants(const std::vector<std::string>& labels, MeetingMode mode,
                                                             const std::string& localUserName) {
    // The set removes repeats and sorts as text, so "Speaker 2", "Speaker 10", "Speaker 2" becomes
    // "Speaker 10", "Speaker 2".
    std::set<std::string> distinct(labels.begin(), labels.end());
    std::vector<std::string> out;
    if (mode == MeetingMode::online) out.push_back(localUserName);
    out.insert(out.end(), distinct.begin(), distinct.end());
    return out;
}

MeetingController::SavedTrackResult SavedTrackTranscriber::operator()(
    const MeetingController::SavedTracks& tracks, const MeetingController::SavedTrackRequest& request,
    const std::function<void(std::string)>& status) const {
    // Loading comes first, so a model that cannot be loaded ends the run before any status is
    // reported.
    auto recognise = load(request.modelFile);
    std::optional<std::string> prompt;
    if (!request.localUserName.empty()) prompt = "Meeting participant: " + request.localUserName + ".";

    status("Transcribing remote audio…");
    TranscriptionResult remote, local;
    if (!tracks.remote.empty())
        remote = recognise(tracks.remote, AudioTrack::systemAudio, tracks.remoteOffset, prompt, request.language);
    auto remoteSegments = EmptyDictation::speechOnly(remote.segments, tracks.remote, tracks.remoteOffset, sampleRate);
    const bool online = request.mode == MeetingMode::online;
    auto labelPrefix = [&](TranscriptionLanguage language) {
        return language == TranscriptionLanguage::german ? "Sprecher" : "Speaker";
    };

    // On a call the voices told apart are the call's, and matching speakers only ever drops lines of
    // the microphone: the call's lines are final now, so they are separated while the microphone is
    // recognised.
    std::vector<TranscriptSegment> early;
    std::string earlyPrefix;
    // Declared after the lines and the prefix its task refers to. A future from std::async waits
    // for its task when destroyed, and locals are destroyed in reverse order, so if recognising
    // the microphone throws, the task still ends before that data goes away.
    std::future<std::vector<std::string>> earlyLabels;
    if (online) {
        for (const auto& s : remoteSegments)
            if (s.track == AudioTrack::systemAudio) early.push_back(s);
        if (!early.empty()) {
            earlyPrefix = labelPrefix(remote.language().value_or(request.language));
            earlyLabels = std::async(std::launch::async, [this, &early, &tracks, &earlyPrefix] {
                return separate(early, tracks.remote, tracks.remoteOffset, earlyPrefix);
            });
        }
    }

    status("Transcribing your microphone…");
    const auto& microphone = tracks.microphone();
    if (!microphone.empty())
        local = recognise(microphone, AudioTrack::microphone, tracks.localOffset, prompt, request.language);
    auto localSegments = EmptyDictation::speechOnly(local.segments, microphone, tracks.localOffset, sampleRate);

    // The remote track decides the language whenever it has speech, otherwise the microphone does.
    // The requested language is used only when none was detected.
    auto detected = !remoteSegments.empty() ? remote.language() : local.language();
    const auto language = detected.value_or(request.language);
    const bool german = language == TranscriptionLanguage::german;
    const std::string fallback = german ? "Weitere Teilnehmer" : "Other participant";

    if (remoteSegments.empty() && localSegments.empty()) {
        // The levels come from the microphone if it has samples, otherwise from the remote track.
        auto levels = EmptyDictation::levels(microphone.empty() ? tracks.remote : microphone);
        throw LorvanPolish::PolishError::backendFailed(noSpeechMessage(levels.peak, levels.rms));
    }

    status("Matching speakers…");
    if (request.microphone) {
        // Dictated lines go before the tracks are joined, so the echo filter never sees them and
        // they are not counted as echo in the log.
        std::erase_if(localSegments, [&](const TranscriptSegment& s) {
            return request.microphone->isDictation(trackMs(s.start, tracks.localOffset),
                                                   trackMs(s.end, tracks.localOffset));
        });
    }
    std::vector<TranscriptSegment> joined = remoteSegments;
    joined.insert(joined.end(), localSegments.begin(), localSegments.end());
    auto filtered = kCrossTalk.filter(joined, [&](double start, double end) {
        // Without a record of the microphone, every span counts as possible echo.
        if (!request.microphone) return true;
        return request.microphone->mayEcho(trackMs(start, tracks.localOffset), trackMs(end, tracks.localOffset));
    });
    if (filtered.size() < joined.size())
        Log::meet().info("Dropped " + std::to_string(joined.size() - filtered.size()) +
                         " microphone segment(s) as speaker echo");

    status("Separating speakers…");
    const auto separatedTrack = online ? AudioTrack::systemAudio : AudioTrack::microphone;
    std::vector<TranscriptSegment> separated;
    for (const auto& s : filtered)
        if (s.track == separatedTrack) separated.push_back(s);
    const auto& samples = online ? tracks.remote : microphone;
    const double offset = online ? tracks.remoteOffset : tracks.localOffset;
    std::vector<std::string> labels;
    bool separatedEarly = false;
    if (earlyLabels.valid()) {
        // Waits for the task if it is still running and rethrows whatever it threw.
        labels = earlyLabels.get();
        // Labels belong to segments by position, so the early ones hold only if the filter kept
        // the same segments in the same order and the prefix is unchanged. Otherwise they are
        // thrown away and the separation runs again. In person there is no early result, so it
        // always runs here.
        separatedEarly = separated == early && earlyPrefix == labelPrefix(language);
    }
    if (!separatedEarly) labels = separate(separated, samples, offset, labelPrefix(language));
    std::map<std::pair<double, double>, std::string> byTime;
    // The key is the exact start and end, so a later lookup must use times copied unchanged. Two
    // segments with identical times share one entry and the later label wins. Stopping at the
    // shorter list leaves segments without a label when too few come back.
    for (std::size_t i = 0; i < std::min(labels.size(), separated.size()); ++i)
        byTime[{separated[i].start, separated[i].end}] = labels[i];
    auto labelOf = [&](double start, double end) -> const std::string* {
        auto at = byTime.find({start, end});
        return at == byTime.end() ? nullptr : &at->second;
    };
    std::vector<std::string> found;
    for (const auto& [_, label] : byTime) found.push_back(label);

    MeetingController::SavedTrackResult result;
    result.language = language;
    result.speakerCount = int(std::set<std::string>(found.begin(), found.end()).size());
    auto& transcript = result.transcript;
    transcript.id = request.id;
    transcript.title = request.title;
    transcript.startedAt = request.startedAt;
    transcript.duration = tracks.duration;
    transcript.participants = participants(found, request.mode, request.localUserName);
    transcript.app = request.app;
    if (online) {
        TimelineAligner aligner{0.2, 3.0, fallback, "Unknown speaker"};
        transcript.segments = aligner.attribute(filtered, {}, request.localUserName, {});
        for (auto& segment : transcript.segments) {
            // Only lines attributed to the sole remote participant take a voice label; the rest
            // keep the speaker the aligner gave them. A remote line without a label stays as it
            // was.
            if (segment.source != AttributionSource::soleRemoteParticipant) continue;
            if (auto* label = labelOf(segment.start, segment.end)) {
                segment.speaker = *label;
                segment.source = AttributionSource::voiceSeparation;
            }
        }
    } else {
        for (const auto& s : filtered) {
            auto* label = labelOf(s.start, s.end);
            transcript.segments.push_back({s.start, s.end, s.text, label ? *label : fallback,
                                           label ? AttributionSource::voiceSeparation : AttributionSource::unknown});
        }
    }
    // Vocabulary comes last, so the echo filter and the separation work on the text as it was
    // recognised.
    for (auto& segment : transcript.segments) segment.text = request.vocabulary.apply(segment.text);
    return result;
}

}  // namespace LorvanApp
