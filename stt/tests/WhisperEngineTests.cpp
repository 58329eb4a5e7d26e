/*
 * Checks the speech engine from its pure helpers up to real decoding. The first tests need no
 * model file: they cover joining tokens into words, the parameters handed to whisper.cpp, the
 * thread and GPU choice, and the error texts. The rest share a fixture with a scratch folder and
 * mostly run small generated models whose answer is known in advance, so text, times and language
 * can be compared exactly. An engine loads its model on first use, and several tests call one
 * engine twice to check that a failed, empty or cancelled call leaves it usable.
 */
#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "stt/WhisperEngine.h"
#include "stt/WhisperParams.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace LorvanCore;
using namespace LorvanSTT;
namespace fs = std::filesystem;
using Token = WhisperEngine::WhisperToken;

// The generated models decode "<|0.00|> hello, <|1.00|>" whatever the audio; the multilingual one
// hears German.
const fs::path multilingualModel = fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin";
const fs::path englishModel = fs::path(STT_TEST_MODELS) / "ggml-tiny-test.en.bin";

// A 440 Hz sine at 16 kHz, the rate whisper.cpp takes: `tone(2)` gives 32000 samples. The peak of
// 0.3 stays well inside the -1 to 1 range of float audio.
std::vector<float> tone(double seconds) {
    std::vector<float> s(static_cast<size_t>(seconds * 16000));
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000);
    return s;
}

// Token times count hundredths of a second while the offset is in seconds. In the second case `Hi`
// starts at 10 and `ya` ends at 30, so with an offset of 2.0 the word runs from 2.1 to 2.3: its
// start comes from its first token, its end from its last.
TEST(WhisperWords, AssemblyTable) {
    struct Case {
        const char* name;
        std::vector<Token> tokens;
        double offset;
        std::vector<TimedWord> words;
    };
    // The third case drops tokens on different grounds: `<|0.00|>` carries the special flag,
    // `[_BEG_]` and `[_TT_50]` do not and go by their brackets, and the empty token has no text.
    // That empty token covers 0 to 5, yet `ok` still starts at 0.05, so a skipped token must not
    // stretch the times of its neighbour.
    const std::vector<Case> cases{
        {"punctuation joins the word before it",
         {{" Hello", 0, 50, false}, {",", 50, 60, false}, {" world", 70, 120, false}, {".", 120, 125, false}},
         0,
         {{"Hello,", 0.0, 0.6}, {"world.", 0.7, 1.25}}},
        {"a first token without a space starts a word",
         {{"Hi", 10, 20, false}, {"ya", 20, 30, false}},
         2.0,
         {{"Hiya", 2.1, 2.3}}},
        {"special, empty and bracketed tokens never reach a word",
         {{"[_BEG_]", 0, 0, false},
          {" <|0.00|>", 0, 0, true},
          {"", 0, 5, false},
          {" ok", 5, 10, false},
          {"[_TT_50]", 10, 10, false}},
         0,
         {{"ok", 0.05, 0.1}}},
        {"a space-only token opens nothing and the next piece starts a word",
         {{" \t ", 0, 10, false}, {"x", 10, 20, false}},
         0,
         {{"x", 0.1, 0.2}}},
        {"tabs are trimmed, inner text is kept",
         {{" \tNew York\t", 100, 200, false}},
         12.0,
         {{"New York", 13.0, 14.0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(WhisperEngine::assembleWords(c.tokens, c.offset), c.words) << c.name;
}

TEST(WhisperParams, DecodingTable) {
    // `initial_prompt` is a bare pointer in whisper.cpp's parameters, so the string sits in a
    // named local that lives as long as `p`.
    const std::optional<std::string> prompt = std::string("Kubernetes, Miravo.");
    auto p = whisperFullParams(3, prompt, TranscriptionLanguage::german, true);
    // Comparing with the library's own defaults, not with literals, keeps these checks valid when
    // the library changes a default.
    const auto defaults = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.n_threads, 3);
    EXPECT_FALSE(p.translate);
    EXPECT_TRUE(p.no_context);
    EXPECT_FALSE(p.print_special || p.print_progress || p.print_realtime || p.print_timestamps);
    EXPECT_TRUE(p.token_timestamps);
    EXPECT_TRUE(p.suppress_blank);
    EXPECT_TRUE(p.suppress_nst);
    EXPECT_EQ(p.temperature, 0.0f);
    EXPECT_STREQ(p.initial_prompt, "Kubernetes, Miravo.");
    EXPECT_STREQ(p.language, "de");
    EXPECT_FALSE(p.detect_language);
    // Everything else keeps the library's defaults.
    EXPECT_EQ(p.greedy.best_of, defaults.greedy.best_of);
    EXPECT_EQ(p.beam_search.beam_size, defaults.beam_search.beam_size);
    EXPECT_EQ(p.no_speech_thold, defaults.no_speech_thold);
    EXPECT_EQ(p.temperature_inc, defaults.temperature_inc);
    EXPECT_EQ(p.vad, defaults.vad);

    // An empty prompt and an absent one must both end as a null pointer, not as a pointer to an
    // empty string.
    const std::optional<std::string> empty = std::string();
    EXPECT_EQ(whisperFullParams(1, empty, TranscriptionLanguage::automatic, false).initial_prompt, nullptr);
    EXPECT_EQ(whisperFullParams(1, std::nullopt, TranscriptionLanguage::automatic, false).initial_prompt,
              nullptr);
    EXPECT_STREQ(whisperFullParams(1, std::nullopt, TranscriptionLanguage::automatic, false).language, "auto");
    EXPECT_STREQ(whisperFullParams(1, std::nullopt, TranscriptionLanguage::english, false).language, "en");
    // Token timestamps follow the last argument: `true` switched them on for `p` above, `false`
    // leaves them off.
    EXPECT_FALSE(whisperFullParams(1, std::nullopt, TranscriptionLanguage::english, false).token_timestamps);
}

// The automatic count leaves some cores free but never drops below one thread: 8 cores give 6, 2
// give 1. Zero is a real input, since `std::thread::hardware_concurrency` returns it when the
// number is unknown. Constructing an engine does not touch the model file, so a made-up name will
// do.
TEST(WhisperEngineSetup, ThreadsAndGpuChoice) {
    EXPECT_EQ(WhisperEngine::defaultThreadCount(8), 6);
    EXPECT_EQ(WhisperEngine::defaultThreadCount(2), 1);
    EXPECT_EQ(WhisperEngine::defaultThreadCount(0), 1);
    EXPECT_EQ(WhisperEngine("x.bin", 5).threadCount(), 5);
    EXPECT_EQ(WhisperEngine("x.bin", 5, WhisperEngine::liveThreadCap).threadCount(), 5);  // given, not capped
    // Without a given count the result depends on the machine running the test, so only its bounds
    // can be checked.
    EXPECT_GE(WhisperEngine("x.bin", std::nullopt, 2).threadCount(), 1);
    EXPECT_LE(WhisperEngine("x.bin", std::nullopt, 2).threadCount(), 2);
    // Only the exact text `1` switches the GPU off here; null, `0` and `1 ` with a trailing space
    // leave the first argument in charge.
    EXPECT_TRUE(WhisperEngine::wantsGpu(true, nullptr));
    EXPECT_TRUE(WhisperEngine::wantsGpu(true, "0"));
    EXPECT_TRUE(WhisperEngine::wantsGpu(true, "1 "));
    EXPECT_FALSE(WhisperEngine::wantsGpu(true, "1"));
    EXPECT_FALSE(WhisperEngine::wantsGpu(false, nullptr));
}

// The missing-model text takes the model's name from the file name without its extension and the
// folder from the parent path, while the load failure gives the whole path.
TEST(WhisperErrors, DescriptionsNameTheProblem) {
    // The folder it looked in follows, so a user knows where to put the file.
    EXPECT_STREQ(WhisperError::modelNotFound("/m/ggml-small.bin").what(),
                 "ggml-small is not downloaded yet. Download it under Settings \u2192 Models. Models folder: /m");
    EXPECT_STREQ(WhisperError::modelLoadFailed("/m/ggml-small.bin").what(),
                 "Failed to load Whisper model at /m/ggml-small.bin.");
    EXPECT_STREQ(WhisperError::inferenceFailed(-7).what(), "Whisper inference failed with code -7.");
    EXPECT_EQ(std::string(WhisperError::noComputeBackend().what()).find("brew"), std::string::npos);
}

// Gives each test a folder named after it, so tests running side by side do not disturb each
// other. `SetUp` also deletes the folder first, because a run that was killed never reached
// `TearDown`.
class WhisperEngineModel : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(MIRAVO_BINARY_DIR) / "test-scratch" /
               ("whisper-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(WhisperEngineModel, MissingFileIsAClearErrorAndALaterLoadSucceeds) {
    const auto path = dir_ / "ggml-tiny-test.bin";
    WhisperEngine engine(path, 2);
    try {
        engine.load();
        FAIL() << "loaded a missing file";
    } catch (const WhisperError& e) {
        EXPECT_EQ(e.kind(), WhisperError::Kind::modelNotFound);
        EXPECT_EQ(std::string(e.what()),
                  "ggml-tiny-test is not downloaded yet. Download it under Settings \u2192 Models. "
                  "Models folder: " +
                      dir_.string());
    }
    // An empty sample array still loads first, so it throws too.
    EXPECT_THROW(
        engine.transcribe({}, AudioTrack::microphone, 0, std::nullopt, TranscriptionLanguage::automatic, false),
        WhisperError);
    // Neither failed call may leave the engine half loaded, as the same object has to load
    // properly once the file is there.
    EXPECT_FALSE(engine.isLoaded());
    EXPECT_FALSE(engine.isMultilingual());

    // The file appears at the very path the engine was built with, so the earlier failure must not
    // have been remembered.
    fs::copy_file(multilingualModel, path);
    engine.load();
    EXPECT_TRUE(engine.isLoaded());
    EXPECT_TRUE(engine.isMultilingual());
    engine.load();  // a second load keeps the context
    EXPECT_TRUE(engine.isLoaded());
}

TEST_F(WhisperEngineModel, UnreadableFileFailsToLoad) {
    const auto path = dir_ / "ggml-broken.bin";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // `load` opens the file.
    std::ofstream(path) << "not a model";
    WhisperEngine engine(path, 2);
    try {
        engine.load();
        FAIL();
    } catch (const WhisperError& e) {
        EXPECT_EQ(e.kind(), WhisperError::Kind::modelLoadFailed);
        EXPECT_EQ(std::string(e.what()), "Failed to load Whisper model at " + path.string() + ".");
    }
}

TEST_F(WhisperEngineModel, TranscribesWithOffsetsWordsAndDetectedLanguage) {
    WhisperEngine engine(multilingualModel, 2);
    // No samples give a default result and not an error, but the model is loaded on the way, as
    // the next check shows.
    EXPECT_TRUE(engine.transcribe({}, AudioTrack::microphone, 0, std::nullopt, TranscriptionLanguage::automatic,
                                  true) == TranscriptionResult{});
    EXPECT_TRUE(engine.isLoaded());

    // The model's segment from 0.00 to 1.00 must come back shifted by the offset of 12.0, as 12.0
    // to 13.0, on the track that was passed in.
    auto result = engine.transcribe(tone(2), AudioTrack::systemAudio, 12.0, std::string("Miravo."),
                                    TranscriptionLanguage::automatic, true);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].text, "hello,");
    EXPECT_DOUBLE_EQ(result.segments[0].start, 12.0);
    EXPECT_DOUBLE_EQ(result.segments[0].end, 13.0);
    EXPECT_EQ(result.segments[0].track, AudioTrack::systemAudio);
    EXPECT_EQ(result.detectedLanguage, "de");
    EXPECT_EQ(result.text(), "hello,");
    ASSERT_EQ(result.words.size(), 1u);
    EXPECT_EQ(result.words[0].text, "hello,");
    EXPECT_GE(result.words[0].start, 12.0);
    // The small tolerance absorbs rounding from adding the offset to a converted token time.
    EXPECT_LE(result.words[0].end, 13.0 + 1e-9);

    // With a named language the result reports that language, though the model would hear German,
    // and without the word flag no words are built.
    auto plain =
        engine.transcribe(tone(1), AudioTrack::microphone, 0, std::nullopt, TranscriptionLanguage::english, false);
    EXPECT_TRUE(plain.words.empty());
    EXPECT_EQ(plain.detectedLanguage, "en");
    EXPECT_EQ(plain.text(), "hello,");
}

// The stop is requested before the call starts, so the test does not depend on timing.
TEST_F(WhisperEngineModel, AStoppedCallerIsCancelledAndTheEngineStaysUsable) {
    WhisperEngine engine(multilingualModel, 2);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(engine.transcribe(tone(2), AudioTrack::microphone, 0, std::nullopt, TranscriptionLanguage::english,
                                   false, stop.get_token()),
                 platform::CancellationError);
    // The second call passes no stop token, and the earlier cancellation must not carry over into
    // it.
    EXPECT_EQ(engine.transcribe(tone(1), AudioTrack::microphone, 0, std::nullopt, TranscriptionLanguage::english, false)
                  .text(),
              "hello,");
}

// The counts run up to 1599 samples, one short of a tenth of a second at 16 kHz. Both languages
// are tried because automatic detection is a further step that could fail on so little audio.
TEST_F(WhisperEngineModel, VeryShortAudioIsAnEmptyResult) {
    WhisperEngine engine(multilingualModel, 2);
    // The library fails on a few dozen samples; no speech fits in them, as in none of the rest.
    for (std::size_t count : {1, 30, 31, 40, 159, 160, 1599}) {
        for (auto language : {TranscriptionLanguage::automatic, TranscriptionLanguage::german}) {
            const std::vector<float> samples(count, 0.25f);
            // Catching here records the failing count and lets the loop go on to the others.
            try {
                const auto result = engine.transcribe(samples, AudioTrack::microphone, 0, std::nullopt, language, true);
                EXPECT_TRUE(result.segments.empty()) << count << " samples: " << result.text();
            } catch (const std::exception& e) {
                ADD_FAILURE() << count << " samples: " << e.what();
            }
        }
    }
}

// A guess is a language code with its probability. There is none for empty audio, nor for an
// English-only model even when it gets audio.
TEST_F(WhisperEngineModel, LanguageGuessAndEnglishOnlyModels) {
    WhisperEngine multilingual(multilingualModel, 2);
    EXPECT_EQ(multilingual.detectLanguage({}), std::nullopt);
    auto guess = multilingual.detectLanguage(tone(1));
    ASSERT_TRUE(guess.has_value());
    EXPECT_EQ(guess->first, "de");
    EXPECT_GT(guess->second, 0.5f);

    WhisperEngine english(englishModel, 2);
    EXPECT_EQ(english.detectLanguage(tone(1)), std::nullopt);
    EXPECT_FALSE(english.isMultilingual());
    // Asked for German, an English-only model transcribes in English.
    auto result =
        english.transcribe(tone(1), AudioTrack::microphone, 0, std::nullopt, TranscriptionLanguage::german, false);
    EXPECT_EQ(result.detectedLanguage, "en");
    EXPECT_EQ(result.text(), "hello,");
}

}  // namespace
