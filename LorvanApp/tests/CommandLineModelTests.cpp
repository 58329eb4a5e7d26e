#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "LorvanApp/tests/CommandLineRun.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/ConversationSimulator.h"
#include "platform/foundation/testing/TestPaths.h"

// The engine diagnostics through the binary with the tiny generated Whisper model as the meeting model.

namespace {

// One espeak-ng voice speaking alone for `seconds`, as a 16 kHz WAV file.
std::filesystem::path writeSpeech(const std::filesystem::path& file, double seconds) {
    LorvanAudio::testing::CallOptions options;
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::nearEndAlone;
    options.seconds = seconds;
    LorvanAudio::AudioFileWriter writer(file, 16000);
    writer.append(LorvanAudio::testing::simulateCall(options).microphone);
    writer.close();
    return file;
}

TEST(CommandLineModel, LoadTimeAndSegmentTextUseTheMeetingModel) {
    cli_run::CommandLineHome home;
    home.writeSettings({{"meetingModel", "ggml-tiny-test.bin"}});
    const std::map<std::string, std::string> models{{"LORVAN_MODELS_DIR", std::filesystem::path(STT_TEST_MODELS).string()}};

    const auto loadTime = home.run({"--load-time"}, models);
    EXPECT_EQ(loadTime.status, 0) << loadTime.err;
    EXPECT_TRUE(std::regex_match(loadTime.out, std::regex("engine 1: load \\d+\\.\\ds, first transcription done at \\d+\\.\\ds\n"
                                                          "engine 2: load \\d+\\.\\ds, first transcription done at \\d+\\.\\ds\n")))
        << loadTime.out;

    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    const auto speech = writeSpeech(home.home.path() / "speech.wav", 6);
    const auto segments = home.run({"--segments", speech.string(), "--text"}, models);
    EXPECT_EQ(segments.status, 0) << segments.err;
    EXPECT_TRUE(std::regex_search(segments.out, std::regex("\n  +\\d+\\.\\d\\d- +\\d+\\.\\d\\ds  peak \\d\\.\\d{4}  rms "
                                                           "\\d\\.\\d{5}  (DISCARDED as silence)?  no-speech \\d\\.\\d{3}  \"")))
        << segments.out;
}

// A few seconds of espeak-ng speech replayed through the live pipeline of a meeting built in a folder,
// with the tiny Whisper model and no text endpoint.
TEST(CommandLineModel, LiveFileReplaysSpeechThroughTheLivePipeline) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    cli_run::CommandLineHome home;
    home.writeSettings({{"meetingModel", "ggml-tiny-test.bin"}, {"language", "en"}});
    // The model hub out of reach: the diarizer falls back to telling voices apart acoustically.
    const std::map<std::string, std::string> models{{"LORVAN_MODELS_DIR", std::filesystem::path(STT_TEST_MODELS).string()},
                                                    {"REGISTRY_URL", "http://127.0.0.1:9"}};
    const auto speech = writeSpeech(home.home.path() / "speech.wav", 4);
    const auto folder = home.home.path() / "replay" / "meeting";
    const auto replayed = home.run({"--live-file", speech.string(), folder.string(), "--whisper"}, models);
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_TRUE(replayed.out.starts_with("speech: ggml-tiny-test.bin\naudio: 4.0s \u00b7 polishing: off\n"))
        << replayed.out;
    // Without a text model no turn is ever cleaned.
    EXPECT_EQ(replayed.out.find("\u25cf"), std::string::npos) << replayed.out;
    EXPECT_TRUE(std::regex_search(replayed.out, std::regex("\nspeakers:\n(  \\d+:\\d\\d  \\S+  (final|provisional)  [^\n]*\n)*"
                                                           "done after \\d+\\.\\ds\n$")))
        << replayed.out;
    // Every turn of the final list was shown as it was written (some may have been merged since).
    const std::regex written(" +\\d+\\.\\ds  \u25cb \\[\\d+:\\d\\d-\\d+:\\d\\d\\] ");
    const auto listed = std::count(replayed.out.begin(), replayed.out.end(), '\n') -
                        std::count(replayed.out.begin(), replayed.out.begin() + replayed.out.find("speakers:\n"), '\n') - 2;
    EXPECT_GE(std::distance(std::sregex_iterator(replayed.out.begin(), replayed.out.end(), written), std::sregex_iterator()),
              listed)
        << replayed.out;
    EXPECT_TRUE(std::filesystem::exists(folder / "meeting.db"));
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(folder / "local-transcription.wav")), 44 + 4 * 32000, 64);

    // A recording that cannot be read ends the job before anything is printed.
    const auto missing = home.run({"--live-file", (home.home.path() / "none.wav").string(), folder.string()}, models);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err, "");
}

}  // namespace
