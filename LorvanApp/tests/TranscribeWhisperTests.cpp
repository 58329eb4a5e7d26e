/*
 * Runs the transcribe command through the application's command-line entry with a small real
 * model, from arguments to printed report. One case makes three runs in the same scratch home: a
 * two-second tone, a file of twenty samples, and the tone again after the model is removed. The
 * environment has to be set before the first run, since the setup finds its folders through it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "LorvanApp/App/CommandLineRoot.h"
#include "LorvanApp/tests/WavFixture.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

// `--transcribe` end to end through whisper.cpp: the default setup finds the model through a
// scratch XDG data home, so the user's own folders are never read.
TEST(TranscribeWhisper, TranscribesAFileWithTheDictationModel) {
    const auto home = fixture::scratch();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("LORVAN_MODELS_DIR");
    setenv("LORVAN_WORD_TIMES", "1", 1);
    const auto models = home / "Miravo" / "Models";
    std::filesystem::create_directories(models);
    // The test model is installed under the name ggml-small.bin, which is therefore the name the
    // report and the error give.
    std::filesystem::copy_file(std::filesystem::path(STT_TEST_MODELS) / "ggml-tiny-test.bin",
                               models / "ggml-small.bin");
    const auto wav = home / "speech.wav";
    fixture::writeToneWAV(wav, 16000, 1, 2.0);

    std::ostringstream out, err;
    // The request "fr" is reported as "auto" below.
    auto status = LorvanApp::runCommandLine({"Miravo", "--transcribe", wav.string(), "fr"}, out, err,
                                            LorvanApp::commandLineSetup());
    ASSERT_EQ(status, 0) << err.str();
    const auto text = out.str();
    EXPECT_TRUE(text.starts_with("model:    ggml-small.bin\nrequest:  auto\nmultilingual: true\n")) << text;
    // The words are what this test model gives for the tone, so another model would need other
    // expectations.
    EXPECT_NE(text.find("     0.00-   1.00  hello,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("detected: de\nraw:      hello,\npolished: hello,\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("audio:    2.00s\n")) << text;

    // Twenty samples: nothing to recognise, and no failure.
    const auto tiny = home / "tiny.wav";
    fixture::writeToneWAV(tiny, 16000, 1, 20.0 / 16000);
    std::ostringstream outTiny, errTiny;
    status = LorvanApp::runCommandLine({"Miravo", "--transcribe", tiny.string()}, outTiny, errTiny,
                                       LorvanApp::commandLineSetup());
    EXPECT_EQ(status, 0) << errTiny.str();
    // The label is still printed, with no text after it.
    EXPECT_NE(outTiny.str().find("raw:      \n"), std::string::npos) << outTiny.str();

    // The audio file stays in place, so only the missing model can cause this failure.
    std::filesystem::remove(models / "ggml-small.bin");
    std::ostringstream out2, err2;
    status =
        LorvanApp::runCommandLine({"Miravo", "--transcribe", wav.string()}, out2, err2, LorvanApp::commandLineSetup());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err2.str(),
              "error: ggml-small is not downloaded yet. Download it under Settings \u2192 Models. Models folder: " +
                  models.string() + "\n");
}

}  // namespace
