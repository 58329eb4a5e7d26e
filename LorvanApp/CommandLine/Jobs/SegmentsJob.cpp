/*
 * Cuts a recording with the meeting detector and prints one line per segment with its times,
 * levels and silence verdict. Unlike a real filter, the verdict only labels a segment: silent ones
 * are listed and, with text on, transcribed as well, so the two judgements can be compared. Each
 * line is flushed as it is finished, so results before a failure remain visible even though the
 * job then returns 1.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::CLI {

// `--segments <recording> [--text]`: how the meeting detector cuts a recording, each segment's levels,
// whether it counts as silence and, with "--text", what the meeting model hears in it.
int segmentsJob(const JobCall& call) {
    const auto& path = call.arguments[2];
    // The flag is recognised only directly after the recording path.
    const bool text = call.arguments.size() >= 4 && call.arguments[3] == "--text";
    auto& out = call.out;
    try {
        const auto samples = loadWAV(path);
        const auto found = detectSegments(samples, LorvanCore::AudioTrack::systemAudio);
        // The duration is the sample count over 16000 per second, so 80000 samples print as 5.0s.
        out << "file:      " << call.shown(path) << "\n"
            << format("duration:  %.1fs", {static_cast<double>(samples.size()) / 16000.0}) << "\n"
            << format("threshold: %.5f", {static_cast<double>(found.threshold)}) << "\n"
            << "segments:  " << found.segments.size() << "\n" << std::flush;
        std::optional<LorvanSTT::WhisperEngine> engine;
        if (text) {
            engine.emplace(meetingModel(call.setup.settings(), call.setup.transcribe.modelsDirectory));
            engine->load();
        }
        for (const auto& segment : found.segments) {
            const auto slice = segmentSamples(samples, segment);
            // The levels are measured once and serve both the silence verdict and the printed peak
            // and rms, so the line shows the very numbers the verdict used.
            const auto levels = LorvanCore::EmptyDictation::levels(slice);
            std::string tag = LorvanCore::EmptyDictation::isMeetingSilence(levels, slice.size(), 16000)
                                  ? "DISCARDED as silence"
                                  : "";
            if (engine && !slice.empty()) {
                const auto result = engine->transcribe(std::vector<float>(slice.begin(), slice.end()),
                                                       LorvanCore::AudioTrack::systemAudio, 0, std::nullopt,
                                                       LorvanCore::TranscriptionLanguage::automatic, false);
                float noSpeech = 0;
                // The highest probability among the result's segments stands for the whole
                // stretch: 0.1 and 0.7 print as 0.700. A result with no segments leaves it at 0,
                // which then does not mean that speech was heard.
                for (const auto& s : result.segments) noSpeech = std::max(noSpeech, s.noSpeechProbability);
                // Appended rather than assigned, so a silence label stays in front of what the
                // engine heard.
                tag += format("  no-speech %.3f  \"%@\"", {static_cast<double>(noSpeech),
                                                            LorvanCore::PromptText::graphemePrefix(result.text(), 48)});
            }
            out << call.shown(format("  %7.2f-%7.2fs  peak %.4f  rms %.5f  %@",
                                     {segment.startMs / 1000.0, segment.endMs / 1000.0,
                                      static_cast<double>(levels.peak), static_cast<double>(levels.rms), tag}))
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
