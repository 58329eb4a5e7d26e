// The multilingual streaming recogniser end to end through ONNX Runtime on the generated sets, fed
// tone-spelled speech in 20-ms blocks; packages compiled once; variants fetched from a local hub, with
// the cached tokenizer's repair.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualFamily.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneSpelledSpeech.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/neural/testing/CompiledCopies.h"
#include "platform/neural/testing/RecordingModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

// The build hands the folder in as a macro. The set names used below are joined to it, and
// tones.json lies directly inside it.
const fs::path models = NEMOTRONMULTILINGUAL_TEST_MODELS;

// The samples are mono at 16 kHz. A frame is 1280 of them, 80 ms, which is also the step of the
// recogniser's token times, so a word at frame 5 starts at 0.40 s.
struct Sentence {
    std::vector<float> samples;
    std::vector<int> frames;  // the frame of each spoken word (the tag's not among them)
};

// The tokens as tones, one every 240 ms from 160 ms on, then a second of silence.
Sentence spoken(const std::vector<std::string>& pieces) {
    // tones.json holds two parallel arrays: the index at which a piece is found in "pieces" picks
    // its tone in "bands".
    std::ifstream in(models / "tones.json");
    const auto tones = nlohmann::json::parse(in);
    const auto& all = tones["pieces"];
    Sentence s;
    std::vector<DuzudAdeve::testing::SpelledTone> spelled;
    // Frame 2 is 160 ms in, and each piece moves on by 3 frames. For the German sentence the tag
    // lands on frame 2, then hallo on 5, welt on 8, wie on 11, geht on 14, es on 17 and dir on 20.
    int frame = 2;
    for (const auto& piece : pieces) {
        // Each piece has to be one that tones.json lists, spelled with its word mark, since the
        // search ends at an exact match.
        std::size_t id = 0;
        while (all[id].get<std::string>() != piece) ++id;
        // A language tag takes its place in the audio but is left out of the frames, because the
        // recogniser gives no timing to tags. This way the k-th frame belongs to the k-th timing.
        if (!piece.starts_with("<")) s.frames.push_back(frame);
        spelled.push_back({tones["bands"][id].get<int>(), frame});
        frame += 3;
    }
    // After the loop, frame is already one gap past the last piece. For the German sentence it is
    // 23, which gives 23 * 1280 + 16000 = 45440 samples, about two and a half chunks of 17920.
    s.samples = DuzudAdeve::testing::toneSpelledSpeech(spelled, static_cast<std::size_t>(frame) * 1280 + 16000);
    return s;
}

// Three words follow the tag within the first chunk of 14 frames (5, 8 and 11), and the other
// three fall into the second (14, 17 and 20).
const std::vector<std::string> german{"<de>",       "\u2581hallo", "\u2581welt", "\u2581wie",
                                      "\u2581geht", "\u2581es",    "\u2581dir"};

// What one run gave: the final text and timings from the finish, the running texts in the order of
// their callbacks, and the status as it stood after the finish.
struct Heard {
    std::string text;
    std::vector<TokenTiming> timings;
    std::vector<std::string> partials;
    NemotronMultilingualStreamStatus status;
};

// Plays a whole sentence through a loaded recogniser and ends the utterance. It does not reset the
// stream, so a caller who wants a second run from the start has to do that in between.
Heard listen(StreamingNemotronMultilingualAsrManager& manager, const Sentence& sentence) {
    Heard heard;
    manager.setPartialCallback([&](const std::string& text) { heard.partials.push_back(text); });
    // 320 samples are 20 ms, so a chunk fills up over many calls. Lengths made by spoken() divide
    // evenly into such blocks; the minimum covers a shorter last block for other lengths.
    for (std::size_t at = 0; at < sentence.samples.size(); at += 320) {
        const auto count = std::min<std::size_t>(320, sentence.samples.size() - at);
        manager.process(platform::PcmBlock::mono(std::span(sentence.samples).subspan(at, count), 16000));
    }
    const auto finished = manager.finishWithTokenTimings();
    // The callback holds a reference to the local result, so it is taken off before the function
    // returns. It stays on through the finish, because the last padded chunk can still produce
    // tokens.
    manager.setPartialCallback({});
    heard.text = finished.text;
    heard.timings = finished.timings;
    // The status is read after the finish, as the checks need the lastFinish fields and the count
    // that includes the padded chunk.
    heard.status = manager.status();
    return heard;
}

// A folder as a test's name.
std::string testName(std::string folder) {
    // GoogleTest takes letters, digits and underscores in a parameter's name, so
    // "hub/latin/1120ms" becomes "hub_latin_1120ms". The cast keeps isalnum defined for bytes
    // above 127.
    for (auto& c : folder) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return folder;
}

// The parameter is a model folder relative to the test models. Each folder must give the same
// words, language and times, whichever decode models it brings.
class MultilingualFolders : public ::testing::TestWithParam<std::string> {};

TEST_P(MultilingualFolders, AGermanSentenceGivesItsWordsLanguageAndTimes) {
    const auto sentence = spoken(german);
    auto manager = makeNemotronMultilingualFamily({});
    manager->loadModels(models / GetParam());
    const Heard heard = listen(*manager, sentence);
    EXPECT_EQ(heard.text, "hallo welt wie geht es dir");
    EXPECT_EQ(heard.status.lastFinishDetectedLanguage, "de");
    ASSERT_EQ(heard.timings.size(), sentence.frames.size());
    // A tone may be heard one frame early or late, so the tolerance is 0.08 s, with 1e-9 for
    // rounding. The first word, at frame 5, may start anywhere from 0.32 to 0.48 s.
    for (std::size_t k = 0; k < sentence.frames.size(); ++k) {
        EXPECT_NEAR(heard.timings[k].startTime, sentence.frames[k] * 0.08, 0.08 + 1e-9) << k;
    }
    // One callback per chunk that produced tokens: the words end in the second 1.12-s chunk.
    ASSERT_EQ(heard.partials.size(), 2u);
    EXPECT_EQ(heard.partials.back(), heard.text);
    // The 45440 samples fill two chunks, and the finish pads the remaining 9600 to a third. That
    // one holds silence alone, so it raises this count but brings no third callback.
    EXPECT_EQ(heard.status.processedChunks, 3);
}

INSTANTIATE_TEST_SUITE_P(DecodePaths, MultilingualFolders,
                         ::testing::Values("hub/latin/1120ms", "hub/multilingual/1120ms", "lean-b1", "bare"),
                         [](const auto& info) { return testName(info.param); });

// The language is set after the load, because loading puts the prompt back to its default. Tidying
// is on, so the first letter is raised and a full stop added; the pieces themselves spell "good
// morning how are you".
TEST(MultilingualFolders, AnEnglishSentenceWithItsPromptEndsInAFullStop) {
    auto manager = makeNemotronMultilingualFamily({});
    manager->loadModels(models / "hub/latin/560ms");
    manager->setLanguage("en");
    manager->setAppendTerminalPunctuation(true);
    const auto sentence = spoken({"<en>", "\u2581good", "\u2581morning", "\u2581how", "\u2581are", "\u2581you"});
    const Heard heard = listen(*manager, sentence);
    EXPECT_EQ(heard.text, "Good morning how are you.");
    EXPECT_EQ(heard.status.lastFinishDetectedLanguage, "en");
    EXPECT_EQ(heard.status.promptId, 3);
    // Every encoder step was given the English prompt (the generated encoder adds it to its time cache).
    const auto& impl = StreamingNemotronMultilingualAsrManagerInternals::impl(*manager);
    // The sentence has 20 * 1280 + 16000 = 41600 samples, which at 8960 a chunk makes five chunks,
    // so the cell is expected to hold 15. A single step with another prompt would break the
    // product.
    EXPECT_EQ(impl.cacheTime->value(std::int64_t{0}), 3.0 * heard.status.processedChunks);
}

// A set with a batched joint: its window K, and the decode-model calls the speculative windows make on
// the sentence below.
struct SpeculativeSet {
    std::string folder;
    std::int64_t k;
    std::int64_t calls;
};

// The parameter carries the expected numbers with the folder, so that the same test body serves
// joints with different windows.
class SpeculativeSets : public ::testing::TestWithParam<SpeculativeSet> {};

// Runs one sentence twice on one recogniser, first with the speculative windows and then with the
// frame loop. The transcripts, callbacks and times must be equal, and the number of decode calls
// must differ by the amounts worked out below.
TEST_P(SpeculativeSets, GiveWhatTheFrameLoopGivesInFewerCalls) {
    const auto sentence = spoken({"<de>", "\u2581hallo", "\u2581welt", "\u2581wie"});
    platform::RecordedCalls calls;
    std::vector<std::shared_ptr<platform::RecordingModel>> recorders;
    NemotronMultilingualStreamOptions options;
    // The recording loader notes each prediction with its input features in the list of calls,
    // which is how the two runs are counted. Both lists are declared before the recogniser that
    // writes to them, so they outlive it.
    options.loader = platform::recordingLoader(calls, recorders);
    // The switch is read at every chunk: one recogniser serves both runs.
    StreamingNemotronMultilingualAsrManager manager(options);
    manager.loadModels(models / GetParam().folder);
    EXPECT_EQ(StreamingNemotronMultilingualAsrManagerInternals::impl(manager).jointNoEncProjBatchedK, GetParam().k);
    // The encoder is told apart by its mel input. A call without one went to a decoder or a joint
    // and counts as decode work.
    const auto decodeCalls = [&] {
        return std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
            return !call.second.featureValue("mel").has_value();
        });
    };
    // Loading warms the models up, and those predictions are in the list as well; clearing it here
    // leaves the sentence's own calls.
    calls.clear();
    const Heard speculative = listen(manager, sentence);
    const auto speculativeCalls = decodeCalls();
    // The second run has to start at frame 0 with an empty transcript and fresh caches. The reset
    // keeps the statistics, which the check of specWindowsTotal further down relies on.
    manager.reset();
    calls.clear();
    Heard frameLoop;
    {
        // The variable holds for this block alone, so the recogniser meets the switch turned off
        // at the first chunk of the second run.
        DuzudAdeve::testing::ScopedEnv off("DUZUDADEVE_ENABLE_SMART_SPECULATIVE", "0");
        frameLoop = listen(manager, sentence);
    }
    const auto frameLoopCalls = decodeCalls();
    EXPECT_EQ(speculative.text, "hallo welt wie");
    EXPECT_EQ(speculative.text, frameLoop.text);
    EXPECT_EQ(speculative.partials, frameLoop.partials);
    ASSERT_EQ(speculative.timings.size(), frameLoop.timings.size());
    for (std::size_t k = 0; k < speculative.timings.size(); ++k) {
        EXPECT_EQ(speculative.timings[k].tokenId, frameLoop.timings[k].tokenId);
        EXPECT_EQ(speculative.timings[k].startTime, frameLoop.timings[k].startTime);
    }
    EXPECT_GT(speculative.status.specWindowsAllBlank, 0);
    EXPECT_EQ(speculative.status.specWindowsHitNonBlank, 4);  // the tag and three words
    // The window counters survive the reset, so an unchanged total shows that the second run took
    // no window.
    EXPECT_EQ(frameLoop.status.specWindowsTotal, speculative.status.specWindowsTotal);  // no window since
    // The loop: a step a frame over the two loud chunks, and one more for each token. The windows: a
    // decoder step and a batched joint call each, the next one right after a hit, and a drain step a hit.
    EXPECT_EQ(frameLoopCalls, 2 * 14 + 4);
    // With K = 4 and hits at frames 2, 5, 8 and 11, the first chunk takes windows from 0, 3, 6, 9
    // and 12, and the silent second chunk four more. Nine windows at two calls, plus four drain
    // steps, are 22.
    EXPECT_EQ(speculativeCalls, GetParam().calls);
}

// With K = 8 the first chunk still needs five windows, as each hit restarts the window behind it,
// but the silent chunk needs two instead of four. Seven windows at two calls plus four drains give
// 18.
INSTANTIATE_TEST_SUITE_P(SpeculativeBlankDecoding, SpeculativeSets,
                         ::testing::Values(SpeculativeSet{"hub/multilingual/1120ms", 4, 22}, SpeculativeSet{"speculative-k8", 8, 18},
                                           SpeculativeSet{"speculative-f16", 8, 18}),
                         [](const auto& info) { return testName(info.param.folder); });

// A word said twice, each time over two windows, with a pause between: the generated joints suppress the
// token just emitted, and after the pause the last token is still that word, so the main decode loses the
// second one; a second pass from a clean state hears it.
TEST(BlankSpanRescue, ARepeatedWordTheMainDecodeLosesComesBack) {
    std::ifstream in(models / "tones.json");
    const auto tones = nlohmann::json::parse(in);
    // Looks up the tone of one piece, as spoken() does. This test builds its audio by hand because
    // spoken() puts one tone on each piece and has no way to add a pause.
    const auto band = [&](const std::string& piece) {
        std::size_t id = 0;
        while (tones["pieces"][id].get<std::string>() != piece) ++id;
        return tones["bands"][id].get<int>();
    };
    // The word sounds on frames 5 and 6 and again on 14 and 15. The expected frames are the first
    // of each pair, since the joint suppresses the repeat on the frame that follows.
    const int hallo = band("\u2581hallo");
    const Sentence repeated{DuzudAdeve::testing::toneSpelledSpeech(
                                {{band("<de>"), 2}, {hallo, 5}, {hallo, 6}, {hallo, 14}, {hallo, 15}}, 18 * 1280 + 16000),
                            {5, 14}};
    // The run without the rescue shows that the main decode really does lose the second word. Only
    // then does finding both words in the other run say something about the second pass.
    for (const bool rescue : {true, false}) {
        StreamingNemotronMultilingualAsrManager manager;
        manager.loadModels(models / "lean-b1");
        // The switch is set on the recogniser itself after the load, so the result does not depend
        // on the environment the test runs in.
        StreamingNemotronMultilingualAsrManagerInternals::impl(manager).blankRescueEnabled = rescue;
        const auto heard = listen(manager, repeated);
        if (!rescue) {
            EXPECT_EQ(heard.text, "hallo");
            EXPECT_EQ(heard.status.detectedBlankSpanCount, 0);
            continue;
        }
        EXPECT_EQ(heard.text, "hallo hallo");
        EXPECT_EQ(heard.status.detectedBlankSpanCount, 1);
        EXPECT_EQ(heard.status.blankRescueCount, 1);
        ASSERT_EQ(heard.timings.size(), 2u);
        // One frame of leeway, as for the ordinary words: the second word is expected around 14 *
        // 0.08 = 1.12 s, its time in the stream and not its time within the second pass.
        for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(heard.timings[k].startTime, repeated.frames[k] * 0.08, 0.081);
    }
}

// A near miss of both terms: each spoken near-miss piece leaves the term's piece 4 below it, so the
// default bonus of 4.5 turns it into the term and a weight of 4 (a tie) does not.
const std::vector<std::string> nearMiss{"<de>", "\u2581kup", "er", "net", "es", "\u6771", "\u666f"};

// The folders differ in the decode model the bonus has to reach, among them a half-precision one
// and one that ships the arg-max model with decoder_joint still as a package.
class MultilingualCustomVocabularySets : public ::testing::TestWithParam<std::string> {};

TEST_P(MultilingualCustomVocabularySets, TurnsANearMissIntoTheTerm) {
    ScratchFolder scratch("ml-near-miss");
    // The set is copied because loading it can write a compiled decoder_joint into the folder, and
    // the shared test models must stay as they are.
    fs::copy(models / GetParam(), scratch / "set", fs::copy_options::recursive);
    const auto sentence = spoken(nearMiss);
    // Each call makes a new recogniser on the same copied folder, so what an earlier call compiled
    // there is found by the later ones.
    const auto heard = [&](std::vector<CustomVocabularyTerm> terms, std::vector<std::string>* log = nullptr) {
        NemotronMultilingualStreamOptions options;
        options.customVocabulary = std::move(terms);
        if (log) options.logSink = [log](AppLogger::Level, std::string_view line) { log->emplace_back(line); };
        StreamingNemotronMultilingualAsrManager manager(options);
        manager.loadModels(scratch / "set");
        return listen(manager, sentence);
    };
    // Without terms the misspelling must come through as spoken. This run also comes first on
    // purpose for the arg-max folder: it leaves decoder_joint uncompiled, so that the biased run's
    // log has the compile line.
    EXPECT_EQ(heard({}).text, "kupernetes\u6771\u666f");
    std::vector<std::string> log;
    const Heard biased = heard({CustomVocabularyTerm("Kubernetes"), CustomVocabularyTerm("\u6771\u4eac")}, &log);
    EXPECT_EQ(biased.text, "kubernetes\u6771\u4eac");
    // A biased token takes the frame of the piece it replaces, so the number of timings and their
    // places are those of the unbiased sentence.
    ASSERT_EQ(biased.timings.size(), sentence.frames.size());
    for (std::size_t k = 0; k < sentence.frames.size(); ++k) {
        EXPECT_NEAR(biased.timings[k].startTime, sentence.frames[k] * 0.08, 0.08 + 1e-9) << k;
    }
    // A gap of 4 closed by a bonus of 4 leaves both pieces level, and a level score keeps the
    // piece that was heard.
    EXPECT_EQ(heard({CustomVocabularyTerm("Kubernetes", 4.0f), CustomVocabularyTerm("\u6771\u4eac", 4.0f)}).text,
              "kupernetes\u6771\u666f");

    // Beside the arg-max model alone, decoder_joint is compiled and loaded for the terms.
    const bool argmaxOnly = GetParam() == "argmax-package";
    // Gives a position in the log, or its end when the line was not written. The order checks
    // below compare these positions, so a missing compile line fails them too.
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line); };
    const auto loadedLine = at("Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path exposes "
                               "no logits, so biased decoding uses B1");
    // Holds in both directions: the line must be there for the arg-max folder and absent for the
    // other sets.
    EXPECT_EQ(loadedLine != log.end(), argmaxOnly);
    // A compiled decoder_joint is in the copy either because this run compiled it or because the
    // set came with one.
    EXPECT_EQ(fs::exists(scratch / "set" / "decoder_joint.mlmodelc" / "model.onnx"),
              argmaxOnly || fs::exists(models / GetParam() / "decoder_joint.mlmodelc"));
    if (argmaxOnly) {
        EXPECT_LT(at("Compiling decoder_joint.mlpackage to .mlmodelc (first run only)..."), loadedLine);
        EXPECT_LT(loadedLine, at("Custom vocabulary active: preferring the logits-producing step decoder over the "
                                 "fused-argmax (decoder_joint_argmax) asset so emissions can be biased"));
    }
}

INSTANTIATE_TEST_SUITE_P(MultilingualCustomVocabulary, MultilingualCustomVocabularySets,
                         ::testing::Values("hub/latin/1120ms", "hub/latin/560ms", "lean-b1", "bare", "speculative-f16",
                                           "argmax-package"),
                         [](const auto& info) { return testName(info.param); });

TEST(MultilingualModelLoading, APackagesFolderCompilesOnItsFirstLoadOnly) {
    ScratchFolder scratch("ml-packages");
    fs::copy(models / "packages", scratch / "packages", fs::copy_options::recursive);
    std::vector<std::string> log;
    NemotronMultilingualStreamOptions options;
    options.logSink = [&](AppLogger::Level, std::string_view line) { log.emplace_back(line); };
    // Counts by the start of the line, so that it covers whichever model is named after it.
    const auto compiles = [&] {
        return std::count_if(log.begin(), log.end(), [](const auto& line) { return line.starts_with("Compiling "); });
    };
    StreamingNemotronMultilingualAsrManager first(options);
    {
        // Watches for compiled copies left behind by the load. It is scoped to the first load, the
        // one that has to compile.
        const platform::testing::CompiledCopies copies;
        first.loadModels(scratch / "packages");
        EXPECT_EQ(copies.left(), "") << "moved into the folder";
    }
    EXPECT_EQ(compiles(), 3);
    EXPECT_TRUE(std::find(log.begin(), log.end(), "Compiling encoder.mlpackage to .mlmodelc (first run only)...") != log.end());
    for (const char* name : {"encoder", "decoder", "joint"}) {
        EXPECT_TRUE(fs::exists(scratch / "packages" / (std::string(name) + ".mlmodelc") / "model.onnx")) << name;
    }
    // The first load's lines are dropped, since both recognisers write to the same log and the
    // next count must cover the second load alone.
    log.clear();
    StreamingNemotronMultilingualAsrManager second(options);
    second.loadModels(scratch / "packages");
    EXPECT_EQ(compiles(), 0);
    EXPECT_EQ(listen(second, spoken(german)).text, "hallo welt wie geht es dir");
}

// A temporary folder on another file system (a memory-backed one, as it often is): the compiled
// bundles cannot be moved beside their packages, so each is loaded from its copy, which goes at once.
TEST(MultilingualModelLoading, ACompiledBundleThatCannotBeMovedIsLoadedFromItsCopyAndRemoved) {
    ScratchFolder scratch("ml-uncached");
    const fs::path memory = "/dev/shm";
    // A rename cannot cross file systems, so the two folders must report different device numbers
    // for this case to arise. Where they are equal, or one cannot be read, the test is skipped.
    struct stat here {}, there {};
    if (::stat(scratch.path().c_str(), &here) != 0 || ::stat(memory.c_str(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no /dev/shm on another file system than the scratch folder";
    fs::copy(models / "packages", scratch / "packages", fs::copy_options::recursive);
    std::vector<std::string> log;
    NemotronMultilingualStreamOptions options;
    options.logSink = [&](AppLogger::Level, std::string_view line) { log.emplace_back(line); };
    StreamingNemotronMultilingualAsrManager manager(options);
    {
        const platform::testing::CompiledCopies copies(memory);
        manager.loadModels(scratch / "packages");
        EXPECT_EQ(copies.left(), "");
    }
    // One line for each of the three packages: the failed move is reported and the load goes on.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& line) { return line.starts_with("Could not cache compiled model"); }),
              3);
    // Nothing was stored beside the package, so a later load of this folder would have to compile
    // again.
    EXPECT_FALSE(fs::exists(scratch / "packages" / "encoder.mlmodelc"));
    EXPECT_EQ(listen(manager, spoken(german)).text, "hallo welt wie geht es dir");
}

TEST(SharedNemotronMultilingualModels, TwoStreamsOnOneSetGiveWhatEachGivesAlone) {
    const auto german_ = spoken(german);
    const auto english = spoken({"<en>", "\u2581good", "\u2581morning", "\u2581how", "\u2581are", "\u2581you"});
    const auto shared = NemotronMultilingualVariants::preloadShared(models / "hub/multilingual/1120ms");
    StreamingNemotronMultilingualAsrManager first, second;
    first.loadFromShared(shared);
    second.loadFromShared(shared);
    // Written by the thread and read after the join, so the two results need no lock of their own.
    Heard other;
    std::thread thread([&] { other = listen(second, english); });
    const Heard heard = listen(first, german_);
    thread.join();
    EXPECT_EQ(heard.text, "hallo welt wie geht es dir");
    EXPECT_EQ(heard.status.lastFinishDetectedLanguage, "de");
    EXPECT_EQ(other.text, "good morning how are you");
    EXPECT_EQ(other.status.lastFinishDetectedLanguage, "en");
    ASSERT_EQ(other.timings.size(), 5u);
    // The first English word follows its tag at frame 5, 0.40 s. A stream that took over the
    // other's frame count would miss this.
    EXPECT_NEAR(other.timings[0].startTime, 5 * 0.08, 0.08 + 1e-9);

    // A packages folder compiles on every preload, each optional model with its line.
    ScratchFolder scratch("ml-shared");
    fs::copy(models / "packages", scratch / "packages", fs::copy_options::recursive);
    // Two rounds, because one could not tell compiling each time from compiling once: the second
    // must log the same lines and again leave no encoder.mlmodelc in the folder.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> log;
        const platform::testing::CompiledCopies copies;
        const auto set = NemotronMultilingualVariants::preloadShared(
            scratch / "packages", std::nullopt, [&](AppLogger::Level, std::string_view line) { log.emplace_back(line); });
        EXPECT_EQ(copies.left(), "");
        EXPECT_TRUE(std::find(log.begin(), log.end(), "Compiled + loaded shared decoder.mlpackage") != log.end());
        EXPECT_TRUE(std::find(log.begin(), log.end(), "Compiled + loaded shared joint.mlpackage") != log.end());
        EXPECT_FALSE(fs::exists(scratch / "packages" / "encoder.mlmodelc"));
        EXPECT_TRUE(set.models.encoder);
    }
}

// Letter case, a region part and either separator make no difference, and the word "english" is
// taken as well. Codes outside the Latin group, the empty one included, go to the multilingual
// set.
TEST(MultilingualVariantDownload, LanguageGroups) {
    for (const char* code : {"EN", "de-AT", "pt_BR", "english", "es", "it", "fr"}) {
        EXPECT_EQ(NemotronMultilingualVariants::languageDirectory(code), "latin") << code;
    }
    for (const char* code : {"ja", "zh-CN", "ru", ""}) {
        EXPECT_EQ(NemotronMultilingualVariants::languageDirectory(code), "multilingual") << code;
    }
}

class MultilingualHub : public ::testing::Test {
protected:
    void SetUp() override {
        // From here on the registry's downloads go to the local hub, which serves the generated
        // sets under the paths of the real repository.
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto remote = ModelHub::hubRepository(Repo::nemotronMultilingual).remotePath;
        for (const auto& entry : fs::recursive_directory_iterator(models / "hub")) {
            if (entry.is_regular_file()) {
                hub.addFile(remote, fs::relative(entry.path(), models / "hub").string(), readFile(entry.path()));
            }
        }
    }
    // Keeps the lines of successive downloads in one log and uses the same root each time, which
    // is what makes a second call find the first one's folder.
    fs::path download(const std::string& language, std::int64_t chunkMs = 1120) {
        return NemotronMultilingualVariants::downloadVariant(
            language, chunkMs, root, {}, [this](AppLogger::Level level, std::string_view line) {
                log.emplace_back(level, std::string(line));
            });
    }
    bool logged(const std::string& line, AppLogger::Level level) const {
        return std::find(log.begin(), log.end(), std::make_pair(level, line)) != log.end();
    }
    // The count runs over the whole test. A number that stays the same after a further download
    // means the cached copy was used.
    std::size_t fetches(const std::string& path) { return hub.fileRequests(path).size(); }

    DuzudAdeve::testing::LocalHub hub;
    ScratchFolder scratch{"ml-hub"};
    // Built from the scratch folder, so it has to be declared after it: members are initialised in
    // the order of their declaration.
    fs::path root = scratch / "Models";
    std::vector<std::pair<AppLogger::Level, std::string>> log;
};

TEST_F(MultilingualHub, FetchesAVariantOnceWithoutPackagesAndRepairsItsTokenizer) {
    const fs::path folder = download("de");
    EXPECT_EQ(folder, root / "nemotron-multilingual" / "latin" / "1120ms");
    EXPECT_TRUE(logged("Downloading multilingual variant latin/1120ms (.mlmodelc only)...", AppLogger::Level::info));
    EXPECT_EQ(fetches("latin/1120ms/encoder.mlpackage/model.onnx"), 0u);
    EXPECT_FALSE(fs::exists(folder / "encoder.mlpackage"));
    EXPECT_EQ(fetches("latin/1120ms/decoder_joint_argmax.mlmodelc/model.onnx"), 1u);

    auto manager = makeNemotronMultilingualFamily({});
    manager->loadModels(folder);
    EXPECT_EQ(listen(*manager, spoken(german)).text, "hallo welt wie geht es dir");

    // "de-AT" belongs to the same Latin group as "de", so it finds the variant already there and
    // fetches nothing, not even the metadata.
    EXPECT_EQ(download("de-AT"), folder);
    EXPECT_TRUE(logged("Using cached multilingual variant at " + folder.string(), AppLogger::Level::info));
    EXPECT_EQ(fetches("latin/1120ms/metadata.json"), 1u);

    // A "<blank>" under a key that is no integer is not the defect.
    const std::string good = readFile(folder / "tokenizer.json");
    auto pieces = nlohmann::json::parse(good);
    pieces["x"] = "<blank>";
    writeFile(folder / "tokenizer.json", pieces.dump());
    download("de");
    EXPECT_EQ(fetches("latin/1120ms/tokenizer.json"), 1u);

    // A second "<blank>" under another integer key is: the file is fetched again, an old backup removed.
    pieces = nlohmann::json::parse(good);
    pieces["29"] = "<blank>";
    writeFile(folder / "tokenizer.json", pieces.dump());
    // A backup from an earlier repair is already in the way; the repair must cope with it and
    // leave none behind.
    writeFile(folder / "tokenizer.json.corrupt", "left over");
    download("de");
    EXPECT_TRUE(logged("Cached tokenizer.json at " + (folder / "tokenizer.json").string() +
                           " has a corrupt duplicate '<blank>' entry \u2014 re-downloading the fixed file",
                       AppLogger::Level::warning));
    EXPECT_TRUE(logged("Repaired tokenizer.json for latin/1120ms", AppLogger::Level::info));
    EXPECT_EQ(fetches("latin/1120ms/tokenizer.json"), 2u);
    EXPECT_EQ(readFile(folder / "tokenizer.json"), good);
    EXPECT_FALSE(fs::exists(folder / "tokenizer.json.corrupt"));
    EXPECT_EQ(fetches("latin/1120ms/encoder.mlpackage/model.onnx"), 0u);

    // A repair whose download fails keeps the cached copy.
    writeFile(folder / "tokenizer.json", pieces.dump());
    const std::string corrupt = readFile(folder / "tokenizer.json");
    hub.inject("latin/1120ms/tokenizer.json", DuzudAdeve::testing::LocalHub::Fault::notFound);
    EXPECT_EQ(download("de"), folder);
    EXPECT_EQ(readFile(folder / "tokenizer.json"), corrupt);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& entry) {
        return entry.first == AppLogger::Level::warning && entry.second.starts_with("Could not re-download tokenizer.json (") &&
               entry.second.ends_with("); keeping the cached copy");
    }));

    // Metadata that cannot be read hides the defect: the folder is returned as cached.
    writeFile(folder / "metadata.json", "[");
    // Taken just before the call and compared afterwards, so the check does not depend on whether
    // the failed request above was counted. The tokenizer still has its duplicate here.
    const auto requests = fetches("latin/1120ms/tokenizer.json");
    EXPECT_EQ(download("de"), folder);
    EXPECT_EQ(fetches("latin/1120ms/tokenizer.json"), requests);
}

TEST_F(MultilingualHub, OtherLanguagesAndChunksTakeTheirOwnVariant) {
    const fs::path japanese = download("ja");
    EXPECT_EQ(japanese, root / "nemotron-multilingual" / "multilingual" / "1120ms");
    // The joint with a batched window has to come along with this variant, as the speculative path
    // depends on it.
    EXPECT_TRUE(fs::exists(japanese / "joint_noencproj_batched.mlmodelc" / "model.onnx"));
    const fs::path half = download("en", 560);
    EXPECT_EQ(half, root / "nemotron-multilingual" / "latin" / "560ms");
    auto manager = makeNemotronMultilingualFamily({});
    // The chunk length reported after the load comes from the downloaded metadata, so it shows
    // that the folder's content matches its name. The German words must then come out of chunks
    // half as long.
    manager->loadModels(half);
    EXPECT_EQ(manager->status().config.chunkMs, 560);
    EXPECT_EQ(listen(*manager, spoken(german)).text, "hallo welt wie geht es dir");
}

}  // namespace
