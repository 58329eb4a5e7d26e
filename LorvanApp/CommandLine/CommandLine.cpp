#include "LorvanApp/CommandLine/CommandLine.h"

#include <utility>

namespace LorvanApp {

const std::vector<SwitchRow>& switchTable() {
    using enum RunMode;
    static const std::vector<SwitchRow> rows{
        {"--reliability-checks", 2, awaited},
        {"--design-previews", 3, awaited},
        {"--credential-status", 2, immediate},
        {"--tap", 3, immediate},
        {"--segments", 3, immediate},
        {"--room", 3, immediate},
        {"--transcribe", 2, delegated},
        {"--show-prompt", 2, immediate},
        {"--devices", 2, immediate},
        {"--summarise", 3, hosted},
        {"--title", 3, hosted},
        {"--check-backends", 2, immediate},
        {"--load-time", 2, immediate},
        {"--echo-sim", 4, awaited},
        {"--live-file", 4, hosted},
        {"--name-speakers", 3, hosted},
        {"--obsidian", 5, immediate},
        {"--ask", 3, hosted},
        {"--record-call", 3, delegated},
        {"--rebuild-transcript", 3, immediate},
        {"--speaker-hints", 3, detached},
        {"--repair-transcripts", 2, immediate},
        {"--echo-follow", 3, immediate},
        {"--echo-test", 3, immediate},
        {"--probe-output", 3, immediate},
        {"--audio-processes", 2, immediate},
        {"--record-meeting", 2, delegated},
        {"--watch", 2, hosted},
        {"--test-endpoint", 2, hosted},
        {"--bench-dictation", 3, hosted},
        {"--bench-polish", 2, hosted},
        {"--test-mic", 2, hosted},
        {"--mic-stream", 2, hosted},
        {"--speaker-model", 2, immediate},
        {"--windows", 2, delegated},
        {"--test-formats", 2, hosted},
        {"--permissions", 2, immediate},
        {"--help", 2, immediate},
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
        {"(no arguments)", {"Launch the menu bar app."}},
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
    std::string text = "Lorvan \u2014 local dictation and meeting transcription.\n\n";
    for (const auto& [switchPart, lines] : entries) {
        std::size_t first = 0;
        text += "  ";
        text += switchPart;
        if (switchPart.size() <= 24) {
            text += std::string(26 - switchPart.size(), ' ');
            text += lines[0];
            first = 1;
        }
        text += '\n';
        for (std::size_t i = first; i < lines.size(); ++i) {
            text += continuation;
            text += lines[i];
            text += '\n';
        }
    }
    return text;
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
    const auto& name = switchTable()[*row].switchText;
    if (name == "--help") {
        out << helpText() << std::flush;
        return 0;
    }
    if (name == "--transcribe") {
        if (arguments.size() < 3) {
            err << "usage: Miravo --transcribe <file.wav>\n";
            return 2;
        }
        const auto language =
            arguments.size() >= 4 ? LorvanCore::TranscriptionLanguages::fromRawValue(arguments[3]) : std::nullopt;
        return CLI::runTranscribe(arguments[2], language.value_or(LorvanCore::TranscriptionLanguage::automatic), out,
                                  err, setup.transcribe);
    }
    // The jobs of the subsystems that are not part of this build yet.
    err << "Miravo: " << name << " is not available yet in this build.\n";
    return 1;
}

}  // namespace LorvanApp
