/*
 * Runs a recording through speech detection, a silence filter and diarization, then prints the
 * voices, how far apart the segments sound and each voice span with its times. Segments, spans and
 * slices all refer to the one sample buffer loaded at the start, at 16000 samples per second. The
 * speaker model and the speech engine are optional: without the first the describer falls back to
 * cepstral features, without the second the spans print with no text. An exception from any stage
 * outside the model's own handler ends the job with 1.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Live/SlidingDiarization.h"
#include "LorvanCore/Live/SpeakerReconciler.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Speakers/SpeakerDiarizer.h"
#include "platform/foundation/Text.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::CLI {

namespace {

// The seconds after "--min-duration", or 1 when the flag is missing, last or not a number.
double minimumDuration(const std::vector<std::string>& arguments) {
    const auto flag = std::find(arguments.begin(), arguments.end(), "--min-duration");
    if (flag == arguments.end() || flag + 1 == arguments.end()) return 1.0;
    return realNumber(*(flag + 1)).value_or(1.0);
}

}  // namespace

// `--room <recording> [--text] [--cepstral] [--min-duration <s>]`: the in-person pipeline over one
// microphone track: speech detection, voice separation and, with "--text", the transcript per voice.
int roomJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    const auto& path = arguments[2];
    // This flag counts only directly after the recording, unlike the other two, which are found
    // anywhere.
    const bool text = arguments.size() >= 4 && arguments[3] == "--text";
    const bool cepstral = std::find(arguments.begin(), arguments.end(), "--cepstral") != arguments.end();
    auto& out = call.out;
    try {
        const auto samples = loadWAV(path);
        const auto found = detectSegments(samples, LorvanCore::AudioTrack::microphone);
        std::vector<LorvanCore::AudioSegmentRecord> speech;
        for (const auto& segment : found.segments) {
            const auto slice = segmentSamples(samples, segment);
            // Empty slices and silence are left out of speech, while found.segments stays whole so
            // the summary can show both counts, such as 7 of 9.
            if (!slice.empty() && !LorvanCore::EmptyDictation::isMeetingSilence(slice, 16000)) speech.push_back(segment);
        }
        out << "file:      " << call.shown(path) << "\n"
            << format("duration:  %.1fs", {static_cast<double>(samples.size()) / 16000.0}) << "\n"
            << "speech:    " << speech.size() << " of " << found.segments.size() << " segments\n";

        // A null embedder selects the cepstral path. It stays null both when the flag asks for
        // that and when the model cannot be loaded, so a missing model does not stop the job.
        std::shared_ptr<LorvanAudio::NeuralSpeakerEmbedder> embedder;
        if (!cepstral) {
            try {
                embedder = std::make_shared<LorvanAudio::NeuralSpeakerEmbedder>(
                    call.setup.transcribe.modelsDirectory / LorvanAudio::NeuralSpeakerEmbedder::modelFileName);
            } catch (const std::exception&) {
            }
        }
        out << "describer: " << (embedder ? "speaker model" : "cepstral fallback") << "\n";
        const double minimum = minimumDuration(arguments);
        out << format("min duration: %.1fs", {minimum}) << "\n" << std::flush;

        LorvanCore::SpeakerReconciler reconciler(1000);
        // The chosen minimum duration applies to this diarizer alone; the describer further down
        // has a fixed 3.0 in that place.
        const auto windowDiarizer = std::make_shared<LorvanAudio::AcousticWindowDiarizer>(
            LorvanAudio::SpeakerDiarizer(0.35f, minimum, 3.0f, 0.5f, embedder, "local"));
        const LorvanCore::SlidingDiarization sliding(LorvanCore::MeetingConfiguration::defaultConfiguration(),
                                                     windowDiarizer);
        std::vector<LorvanCore::SpeakerReconciler::Span> speechSpans;
        // The spans go in with an empty label, since at this point they say where speech is and
        // not whose it is.
        for (const auto& segment : speech) speechSpans.push_back({"", segment.startMs, segment.endMs});
        // At 16 kHz one millisecond is 16 samples, so 160000 samples give a range of 0 to 10000
        // ms.
        const auto spans =
            sliding.diarize({0, static_cast<std::int64_t>(samples.size() / 16)}, samples, speechSpans, {}, reconciler, 16000);
        // A voice can own many spans, so the set counts distinct labels: spans labelled A, B, A
        // make two voices.
        std::set<std::string> voices;
        for (const auto& span : spans) voices.insert(span.label);
        out << "voices:    " << voices.size() << "\n";

        const LorvanAudio::SpeakerDiarizer describer(0.35f, 3.0, 3.0f, 0.5f, embedder, "Speaker");
        // These are views and own nothing, so the sample buffer must outlive the call to describe.
        std::vector<std::span<const float>> slices;
        for (const auto& segment : speech) slices.push_back(segmentSamples(samples, segment));
        std::vector<LorvanAudio::VoiceFeatures::Embedding> descriptions;
        // Slices without a description are skipped, so the numbers printed below count
        // descriptions and not speech segments: if the second of three has none, the third appears
        // as 1.
        for (auto& description : describer.describe(slices))
            if (description) descriptions.push_back(std::move(*description));
        if (descriptions.size() > 1) {
            out << "distances:\n";
            // Starting j after i visits each pair once, so three descriptions give 0-1, 0-2 and
            // 1-2. The value is one minus the similarity: 0.8 alike prints as 0.2000.
            for (std::size_t i = 0; i < descriptions.size(); ++i)
                for (std::size_t j = i + 1; j < descriptions.size(); ++j)
                    out << format("  %d-%d  %.4f", {static_cast<std::int64_t>(i), static_cast<std::int64_t>(j),
                                                    1.0 - descriptions[j].similarity(descriptions[i])})
                        << "\n";
        }
        out << std::flush;

        // The engine is loaded only for text and after the flush, so the voice results are already
        // visible while the model loads.
        std::optional<LorvanSTT::WhisperEngine> engine;
        if (text) {
            engine.emplace(meetingModel(call.setup.settings(), call.setup.transcribe.modelsDirectory));
            engine->load();
        }
        const auto language = call.setup.settings().language();
        for (const auto& span : spans) {
            std::string said;
            // The span is wrapped in a segment record because segmentSamples cuts by such a
            // record; its empty id plays no part in the output.
            const LorvanCore::AudioSegmentRecord stretch{"", LorvanCore::AudioTrack::microphone, span.startMs, span.endMs};
            const auto slice = segmentSamples(samples, stretch);
            if (engine && !slice.empty()) {
                const auto result = engine->transcribe(std::vector<float>(slice.begin(), slice.end()),
                                                       LorvanCore::AudioTrack::microphone, 0, std::nullopt, language,
                                                       false);
                said = "  \"" +
                       LorvanCore::PromptText::graphemePrefix(platform::text::trimmed(result.text()), 60) + "\"";
            }
            out << call.shown(format("  %7.2f-%7.2fs  %@%@",
                                     {span.startMs / 1000.0, span.endMs / 1000.0, span.label, said}))
                << "\n" << std::flush;
        }
    } catch (const std::exception& e) {
        out << std::flush;
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace LorvanApp::CLI
