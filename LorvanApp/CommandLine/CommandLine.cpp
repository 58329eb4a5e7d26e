#include "LorvanApp/CommandLine/CommandLine.h"

#include <future>
#include <utility>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Services/AppIdentity.h"
#include "platform/foundation/PlatformWording.h"

namespace LorvanApp {

const std::vector<SwitchRow>& switchTable() {
    using enum RunMode;
    static const std::vector<SwitchRow> rows{
        {"--reliability-checks", 2, awaited, CLI::reliabilityChecksJob},
        {"--design-previews", 3, awaited, CLI::designPreviewsJob},
        {"--credential-status", 2, immediate, CLI::credentialStatusJob},
        {"--tap", 3, immediate, CLI::tapJob},
        {"--segments", 3, immediate, CLI::segmentsJob},
        {"--room", 3, immediate, CLI::roomJob},
        {"--transcribe", 2, delegated, CLI::transcribeJob},
        {"--show-prompt", 2, immediate, CLI::showPromptJob},
        {"--devices", 2, immediate, CLI::devicesJob},
        {"--summarise", 3, hosted, CLI::summariseJob},
        {"--title", 3, hosted, CLI::titleJob},
        {"--check-backends", 2, immediate, CLI::checkBackendsJob},
        {"--load-time", 2, immediate, CLI::loadTimeJob},
        {"--echo-sim", 4, awaited, CLI::echoSimJob},
        {"--live-file", 4, hosted, CLI::liveFileJob},
        {"--name-speakers", 3, hosted, CLI::nameSpeakersJob},
        {"--obsidian", 5, immediate, CLI::obsidianJob},
        {"--ask", 3, hosted, CLI::askJob},
        {"--record-call", 3, delegated, CLI::recordCallJob},
        {"--rebuild-transcript", 3, immediate, CLI::rebuildTranscriptJob},
        {"--speaker-hints", 3, detached, CLI::speakerHintsJob},
        {"--repair-transcripts", 2, immediate, CLI::repairTranscriptsJob},
        {"--echo-follow", 3, immediate, CLI::echoFollowJob},
        {"--echo-test", 3, immediate, CLI::echoTestJob},
        {"--probe-output", 3, immediate, CLI::probeOutputJob},
        {"--audio-processes", 2, immediate, CLI::audioProcessesJob},
        {"--record-meeting", 2, delegated, CLI::recordMeetingJob},
        {"--watch", 2, hosted, CLI::watchJob},
        {"--test-endpoint", 2, hosted, CLI::testEndpointJob},
        {"--bench-dictation", 3, hosted, CLI::benchDictationJob},
        {"--bench-polish", 2, hosted, CLI::benchPolishJob},
        {"--test-mic", 2, hosted, CLI::testMicJob},
        {"--mic-stream", 2, hosted, CLI::micStreamJob},
        {"--speaker-model", 2, immediate, CLI::speakerModelJob},
        {"--windows", 2, delegated, CLI::windowsJob},
        {"--test-formats", 2, hosted, CLI::testFormatsJob},
        {"--permissions", 2, immediate, CLI::permissionsJob},
        {"--help", 2, immediate, CLI::helpJob},
    };
    return rows;
}

std::optional<std::size_t> matchingRow(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return std::nullopt;
    const auto& rows = switchTable();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (arguments.size() >= rows[i].minimumCount && arguments[1] == rows[i].switchText) return i;
    return std::nullopt;
}

std::string helpText() {
    // Entries: the switch part and its description lines. A switch part of up to 24 characters
    // shares its line with the first description line (column 29); a longer one stands alone.
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> entries{
        {"(no arguments)",
         {"Launch the app: its window, and its icon in", "the tray or taskbar where the desktop has one."}},
        {"--transcribe <file> [lang]",
         {"Transcribe an audio file and print the result", "with per-stage timings. lang: auto (default),",
          "en, de. No model and no network: this measures", "capture and Whisper alone. Set LORVAN_WORD_TIMES=1",
          "to also print each word with its timing."}},
        {"--devices", {"List connected microphones."}},
        {"--test-mic", {"Record three seconds and report the level, to", "tell a capture problem from a Whisper one."}},
        {"--speaker-model",
         {"Report whether voice separation is available", "and whether its features are computed right."}},
        {"--room <file.wav> [--text] [--cepstral]",
         {"Run the in-person pipeline over one track:", "speech detection, voice separation, transcript.",
          "--cepstral forces the fallback describer."}},
        {"--mic-stream [seconds]",
         {"Record to disk the way a meeting does. Change", "the audio device while it runs to check that",
          "capture survives it. Default 30s."}},
        {"--windows", {"List on-screen windows and Meet detection."}},
        {"--watch [seconds]", {"Watch for a meeting starting. Default 30s."}},
        {"--record-meeting [secs] [--room]",
         {"Record a meeting end to end through the real", "controller, printing the live transcript as it",
          "arrives. --room records this room from the", "microphone instead of a detected call."}},
        {"--show-prompt [de|en] [text] [app]",
         {"Print the exact prompt sent to the model,", "saved preferences included."}},
        {"--test-formats [backend]",
         {"Run the format test cases through the real", "polishers and check that each comes back in",
          "the shape a reader would expect.", "backend: endpoint, local, none.",
          "\"local\" targets llama-server on port 8080."}},
        {"--bench-polish", {"Time each rewrite path on one sentence."}},
        {"--bench-dictation <wav>", {"Time every speech model and the rewrite on one dictation."}},
        {"--test-endpoint",
         {"Send one request to the configured endpoint", "and print what came back, or why it failed."}},
        {"--probe-output <pid> [secs] [--microphone]",
         {"Measure whether recording makes the machine", "quieter for the person listening. A global tap",
          "watches the output mix while capture is", "switched on and off underneath it. Play",
          "something at a steady level first \u2014 a looping", "conversation is louder in some seconds than",
          "others and will read as attenuation that is", "not there. Only the ratio is meaningful, so",
          "this works with the volume at zero."}},
        {"--credential-status", {"Say whether the saved token can be read", "without a password dialog."}},
        {"--permissions", {"Report the permissions the app actually has."}},
        {"--help", {"Show this message."}},
    };
    const std::string continuation(28, ' ');
    std::string text = std::string(LorvanCore::AppIdentity::name) + " \u2014 local dictation and meeting transcription.\n\n";
    for (const auto& [switchPart, lines] : entries) {
        std::size_t first = 0;
        text += "  ";
        text += switchPart;
        if (switchPart.size() <= 24) {
            text += std::string(26 - switchPart.size(), ' ');
            text += platform::PlatformWording::text(lines[0]);
            first = 1;
        }
        text += '\n';
        for (std::size_t i = first; i < lines.size(); ++i) {
            text += continuation;
            text += platform::PlatformWording::text(lines[i]);
            text += '\n';
        }
    }
    return text;
}

std::string JobCall::shown(std::string_view text) const {
    return CLI::shown(text, setup.outputIsTerminal);
}

void JobCall::onMain(const std::function<void()>& work) const {
    if (!mainQueue) {
        work();
        return;
    }
    std::promise<void> done;
    mainQueue([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

int CLI::helpJob(const JobCall& call) {
    call.out << helpText() << std::flush;
    return 0;
}

int CLI::transcribeJob(const JobCall& call) {
    if (call.arguments.size() < 3) {
        call.err << "usage: Miravo --transcribe <file.wav>\n";
        return 2;
    }
    const auto language = call.arguments.size() >= 4
                              ? LorvanCore::TranscriptionLanguages::fromRawValue(call.arguments[3])
                              : std::nullopt;
    return runTranscribe(call.arguments[2], language.value_or(LorvanCore::TranscriptionLanguage::automatic),
                         call.out, call.err, call.setup.transcribe);
}

std::optional<int> runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                                  const CommandLineSetup& setup) {
    const auto row = matchingRow(arguments);
    if (!row) {
        if (arguments.size() >= 2 && !arguments[1].empty() && arguments[1][0] == '-') {
            err << "Miravo: unknown option " << arguments[1] << "\n"
                << "Run 'Miravo --help' for the available options, or no arguments to launch the app.\n";
            return 2;
        }
        return std::nullopt;
    }
    const auto& chosen = switchTable()[*row];
    // Delegated recording jobs run on the same loop as hosted ones: nothing shown either.
    if ((chosen.mode == RunMode::hosted || chosen.mode == RunMode::delegated) && setup.host)
        return setup.host([&](const MainQueue& mainQueue) {
            return chosen.job(JobCall{arguments, out, err, setup, mainQueue});
        });
    return chosen.job(JobCall{arguments, out, err, setup, {}});
}

}  // namespace LorvanApp
