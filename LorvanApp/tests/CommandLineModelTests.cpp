#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "LorvanApp/tests/CommandLineRun.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/ConversationSimulator.h"
#include "platform/foundation/testing/TestPaths.h"

// The engine diagnostics through the binary with the tiny generated Whisper model as the meeting model.

namespace {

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
    LorvanAudio::testing::CallOptions options;
    options.pattern = LorvanAudio::testing::CallOptions::Pattern::nearEndAlone;
    options.seconds = 6;
    const auto speech = home.home.path() / "speech.wav";
    {
        LorvanAudio::AudioFileWriter writer(speech, 16000);
        writer.append(LorvanAudio::testing::simulateCall(options).microphone);
        writer.close();
    }
    const auto segments = home.run({"--segments", speech.string(), "--text"}, models);
    EXPECT_EQ(segments.status, 0) << segments.err;
    EXPECT_TRUE(std::regex_search(segments.out, std::regex("\n  +\\d+\\.\\d\\d- +\\d+\\.\\d\\ds  peak \\d\\.\\d{4}  rms "
                                                           "\\d\\.\\d{5}  (DISCARDED as silence)?  no-speech \\d\\.\\d{3}  \"")))
        << segments.out;
}

}  // namespace
