#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LorvanApp/tests/CommandLineRun.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/ConversationSimulator.h"
#include "platform/foundation/testing/TestPaths.h"
#include "polish/testing/LanguageModelServer.h"

// The engine diagnostics and benchmarks through the binary with the tiny generated Whisper model.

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

// The generated Parakeet set where the recogniser of that home keeps its model, so nothing is downloaded.
void installParakeet(const cli_run::CommandLineHome& home) {
    std::filesystem::create_directories(home.home.path() / "data" / "DuzudAdeve" / "Models");
    std::filesystem::copy(std::filesystem::path(PARAKEET_TEST_MODELS) / "parakeet-tdt-0.6b-v3",
                          home.home.path() / "data" / "DuzudAdeve" / "Models" / "parakeet-ultra",
                          std::filesystem::copy_options::recursive);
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

    // An empty recording with both engine flags: Parakeet, nothing fed, the drain, and no turn.
    installParakeet(home);
    const auto empty = home.home.path() / "empty.wav";
    LorvanAudio::AudioFileWriter(empty, 16000).close();
    const auto emptyFolder = home.home.path() / "replay" / "empty";
    const auto drained = home.run({"--live-file", empty.string(), emptyFolder.string(), "--whisper", "--parakeet"}, models);
    ASSERT_EQ(drained.status, 0) << drained.err;
    std::smatch after;
    ASSERT_TRUE(std::regex_match(drained.out, after,
                                 std::regex("speech: Parakeet Ultra\naudio: 0\\.0s \u00b7 polishing: off\n"
                                            "speakers:\ndone after (\\d+\\.\\d)s\n")))
        << drained.out;
    EXPECT_GE(std::stod(after[1]), 15.0);
    EXPECT_TRUE(std::filesystem::exists(emptyFolder / "meeting.db"));

    // A recording that cannot be read ends the job before anything is printed.
    const auto missing = home.run({"--live-file", (home.home.path() / "none.wav").string(), folder.string()}, models);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err, "");
}

// Every recogniser on the machine and every named rewrite model timed on one dictation: the generated
// Parakeet set where the recogniser keeps its model (the hub out of reach), the tiny Whisper model
// under a candidate's file name, and a local language-model server as the text endpoint.
TEST(CommandLineModel, BenchDictationTimesEachRecogniserThenEachRewriteModel) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    namespace fs = std::filesystem;
    cli_run::CommandLineHome home;
    installParakeet(home);
    const auto models = home.home.path() / "models";
    fs::create_directories(models);
    fs::create_symlink(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
    LorvanPolish::testing::LanguageModelServer server;
    home.writeSettings({{"cloudEndpoint", server.openAIURL()}, {"cloudModel", "tiny-model"}, {"language", "en"}});
    server.listModels({"tiny-model", "other-model"});
    server.rejectModel("gone-model");
    server.answer("Rewritten.\nSecond line.");
    const auto speech = writeSpeech(home.home.path() / "speech.wav", 3);
    const std::map<std::string, std::string> environment{{"LORVAN_MODELS_DIR", models.string()},
                                                         {"REGISTRY_URL", "http://127.0.0.1:9"}};

    auto with = environment;
    // Empty pieces before, between and after; a piece with a leading space is sent as it is.
    with["LORVAN_BENCH_MODELS"] = ",gone-model,, spaced-model,";
    auto result = home.run({"--bench-dictation", speech.string(), "ignored"}, with);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string timing = R"( +\d+ ms   \(load \d+ ms\)\n  [^\n]*\n)";
    const std::string rewrite = R"( +\d+ ms  \(runs \d+, \d+, \d+\)\n  Rewritten\.\nSecond line\.\n)";
    EXPECT_TRUE(std::regex_match(
        result.out, std::regex("audio: 3\\.0s\n\u2014 speech to text \u2014\n"
                               "Parakeet Ultra" + timing + "ggml-small\\.bin" + timing +
                               "\n\u2014 rewrite at the endpoint \u2014\noffered: tiny-model, other-model\n"
                               "tiny-model" + rewrite + "gone-model: failed \u2014 [^\n]+\n"
                               " spaced-model" + rewrite)))
        << result.out;
    EXPECT_EQ(result.err, "");
    // The listing, then a warm-up and three runs a model; the rejected one fails at its warm-up.
    std::vector<std::string> sent;
    for (const auto& request : server.requests()) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        sent.push_back(body.is_object() ? body["model"].get<std::string>() : "listing");
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"listing", "tiny-model", "tiny-model", "tiny-model", "tiny-model",
                                              "gone-model", " spaced-model", " spaced-model", " spaced-model",
                                              " spaced-model"}));

    // A listing of another shape shows nothing; the configured model is timed all the same.
    server.misbehaveListing(LorvanPolish::testing::LanguageModelServer::Misbehaviour::htmlPage);
    result = home.run({"--bench-dictation", speech.string()}, environment);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("offered: "), std::string::npos) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex("\u2014 rewrite at the endpoint \u2014\ntiny-model" + rewrite +
                                                         "$")))
        << result.out;
}

// Parakeet's model absent with the hub out of reach, a Whisper model downloaded: Whisper is timed, its
// text is rewritten, and Parakeet is named with its reason; the status says something was not timed.
TEST(CommandLineModel, BenchDictationWithoutParakeetTimesWhisperAndTheRewrite) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    namespace fs = std::filesystem;
    cli_run::CommandLineHome home;
    const auto models = home.home.path() / "models";
    fs::create_directories(models);
    fs::create_symlink(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
    LorvanPolish::testing::LanguageModelServer server;
    home.writeSettings({{"cloudEndpoint", server.openAIURL()}, {"cloudModel", "tiny-model"}, {"language", "en"}});
    server.answer("Rewritten.");
    const auto speech = writeSpeech(home.home.path() / "speech.wav", 3);
    const auto result = home.run({"--bench-dictation", speech.string()},
                                 {{"LORVAN_MODELS_DIR", models.string()}, {"REGISTRY_URL", "http://127.0.0.1:9"}});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(std::regex_match(
        result.out, std::regex("audio: 3\\.0s\n\u2014 speech to text \u2014\n"
                               R"(ggml-small\.bin +\d+ ms   \(load \d+ ms\)\n  [^\n]*\n)"
                               "\n\u2014 rewrite at the endpoint \u2014\n(offered: [^\n]*\n)?"
                               R"(tiny-model +\d+ ms  \(runs \d+, \d+, \d+\)\n  Rewritten\.\n)")))
        << result.out;
    EXPECT_NE(result.err.find("Parakeet Ultra: not timed \u2014 "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("127.0.0.1"), std::string::npos) << result.err;
    // The text rewritten is what Whisper heard.
    std::smatch heard;
    ASSERT_TRUE(std::regex_search(result.out, heard, std::regex("ggml-small\\.bin[^\n]*\n  ([^\n\"\\\\]+)\n")));
    ASSERT_FALSE(server.requests().empty());
    EXPECT_NE(server.requests().back().body.find(heard[1].str()), std::string::npos) << server.requests().back().body;
}

// The rewrite is asked for in the configured language, German when it is left to detection, and a long
// reply is cut to its first 140 characters (not bytes) under its timing line.
TEST(CommandLineModel, BenchDictationRewritesInTheConfiguredLanguageAndCutsALongReply) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "espeak-ng voices were not rendered";
    cli_run::CommandLineHome home;
    installParakeet(home);
    LorvanPolish::testing::LanguageModelServer server;
    // 136 letters, then umlauts of two bytes each: a cut by bytes ends two characters early.
    const std::string letters = "A" + std::string(135, 'a');
    const std::string reply = letters + "\u00e4\u00f6\u00fc\u00dfende";
    server.answer(reply);
    const auto speech = writeSpeech(home.home.path() / "speech.wav", 3);
    struct Case {
        const char* language;
        const char* asked;  // the heading of the dictation in the prompt
        const char* notAsked;
    };
    for (const auto& c : {Case{"auto", "Diktat:", "Dictation:"}, Case{"en", "Dictation:", "Diktat:"}}) {
        SCOPED_TRACE(c.language);
        home.writeSettings(
            {{"cloudEndpoint", server.openAIURL()}, {"cloudModel", "tiny-model"}, {"language", c.language}});
        const auto before = server.requests().size();
        const auto result = home.run(
            {"--bench-dictation", speech.string()},
            {{"LORVAN_MODELS_DIR", (home.home.path() / "no-models").string()}, {"REGISTRY_URL", "http://127.0.0.1:9"}});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\ntiny-model +\d+ ms  \(runs \d+, \d+, \d+\)\n  )" +
                                                             letters + "\u00e4\u00f6\u00fc\u00df\n$")))
            << result.out;
        const auto requests = server.requests();
        std::size_t rewrites = 0;
        for (auto at = before; at < requests.size(); ++at) {
            const auto& body = requests[at].body;
            if (body.empty()) continue;  // the model listing
            ++rewrites;
            EXPECT_NE(body.find(c.asked), std::string::npos) << body;
            EXPECT_EQ(body.find(c.notAsked), std::string::npos) << body;
        }
        EXPECT_EQ(rewrites, 4u);
    }
}

}  // namespace
