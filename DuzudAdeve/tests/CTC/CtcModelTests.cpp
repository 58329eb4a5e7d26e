// The generated CTC model sets through ONNX Runtime: the sample recording's readings and its planted
// terms, both variants, direct loading; and the sets fetched through the hub from a local one.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/CTC/CTCFamily.h"
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/ASR/AsrModelsError.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/neural/NeuralError.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

const fs::path generated = CTC_TEST_MODELS;
const fs::path arpa = CTC_ARPA_FIXTURES;

// The generated folders carry the same names as the default cache folders, so a set copied or
// served from here is found under the name the library looks for.
fs::path setFolder(CtcModelVariant variant) { return generated / MLModelConfigurationUtils::defaultModelsDirectory(repo(variant)).filename(); }

// Holds no state; the parameter picks the variant, and each test loads its own models.
class CtcModelSets : public ::testing::TestWithParam<CtcModelVariant> {};

// The recording spells its reading frame by frame: the greedy text, the beam text with the corpus
// model, and each planted term at the frames it was planted.
TEST_P(CtcModelSets, SampleRecordingReadsAsSpelled) {
    const auto folder = setFolder(GetParam());
    const CtcModels models = CtcModels::loadDirect(folder, GetParam());
    // The blank sits one past the last token: 1,024 tokens take ids 0 to 1023 and the blank is
    // 1024.
    const int blank = static_cast<int>(models.vocabulary.size());
    EXPECT_EQ(blank, GetParam() == CtcModelVariant::ctc110m ? 1024 : 1100);
    const CtcKeywordSpotter spotter(models, blank);
    const auto tokenizer = CtcTokenizer::load(folder);
    // Terms without CTC ids get them from this set's own tokenizer. Ids from the other variant
    // would point at different pieces, and the planted terms would not be found.
    const auto vocabulary = CustomVocabularyContext::loadVocabularyFile(generated / "terms.txt")
                                .tokenizingMissingCtcTokens([&](const std::string& text) { return tokenizer->encode(text); })
                                .context;
    const auto audio = AudioConverter().resampleAudioFile(generated / "sample.wav");
    const auto expected = nlohmann::json::parse(readFile(generated / "sample.json"));
    // The expected frames only hold for this exact sample count, so the test stops here if reading
    // the file yields another length.
    ASSERT_EQ(audio.size(), expected["samples"].get<std::size_t>());

    const auto result = spotter.spotKeywordsWithLogProbs(audio, vocabulary);
    // 188 frames stand for 240,000 samples, and a frame that is only partly reached counts as
    // whole.
    EXPECT_EQ(result.totalFrames, static_cast<int>(std::ceil(audio.size() / (240000.0 / 188))));
    EXPECT_EQ(ctcGreedyDecode(result.logProbs, models.vocabulary, blank), expected["greedy"].get<std::string>());
    const auto lm = ARPALanguageModel::load(arpa / "corpus.arpa");
    EXPECT_EQ(ctcBeamSearch(result.logProbs, models.vocabulary, &lm, 8, 0.5f, 1.0f, blank, 8),
              expected["beam"].get<std::string>());
    // Without a model its weight of 1.0 has nothing to act on, so the beam must land on the greedy
    // text.
    EXPECT_EQ(ctcBeamSearch(result.logProbs, models.vocabulary, nullptr, 8, 1.0f, 0.0f, blank, 8),
              expected["greedy"].get<std::string>());

    for (const auto& planted : expected["terms"]) {
        const auto term = planted["term"].get<std::string>();
        std::vector<const KeywordDetection*> found;
        for (const auto& d : result.detections)
            if (d.term.text() == term) found.push_back(&d);
        // Exactly one detection per term: a duplicate fails as well as a miss. The assertion must
        // stop the test, since found[0] is read next.
        ASSERT_EQ(found.size(), 1u) << term;
        // A frame either way is allowed at both ends, while the times below must match the
        // reported frames.
        EXPECT_NEAR(found[0]->startFrame, planted["startFrame"].get<int>(), 1) << term;
        EXPECT_NEAR(found[0]->endFrame, planted["endFrame"].get<int>(), 1) << term;
        EXPECT_DOUBLE_EQ(found[0]->startTime, found[0]->startFrame * result.frameDuration);
        EXPECT_DOUBLE_EQ(found[0]->endTime, found[0]->endFrame * result.frameDuration);
        EXPECT_GT(found[0]->score, -1.0f) << term;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, which the raw values
// satisfy.
INSTANTIATE_TEST_SUITE_P(Variants, CtcModelSets, ::testing::Values(CtcModelVariant::ctc110m, CtcModelVariant::ctc06b),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST(CtcModels, VariantsAndPresence) {
    // The raw value must match to the letter: another case or an added hyphen gives no variant.
    EXPECT_EQ(fromRawValue<CtcModelVariant>(std::string("ctc110m")), CtcModelVariant::ctc110m);
    EXPECT_EQ(fromRawValue<CtcModelVariant>(std::string("ctc06b")), CtcModelVariant::ctc06b);
    EXPECT_FALSE(fromRawValue<CtcModelVariant>(std::string("ctc-110m")));
    EXPECT_FALSE(fromRawValue<CtcModelVariant>(std::string("CTC110M")));
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b).filename(), "parakeet-ctc-0.6b-coreml");

    ScratchFolder scratch("ctc-models");
    struct Case {
        std::vector<std::string> files;
        bool exists;
    };
    // Both bundles and the vocabulary are required; dropping one of them, or all, makes the set
    // absent.
    const Case cases[] = {
        {{"MelSpectrogram.mlmodelc/model.onnx", "AudioEncoder.mlmodelc/model.onnx", "vocab.json"}, true},
        {{"MelSpectrogram.mlmodelc/model.onnx", "AudioEncoder.mlmodelc/model.onnx"}, false},
        {{"MelSpectrogram.mlmodelc/model.onnx", "vocab.json"}, false},
        {{}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto folder = scratch / std::to_string(n++);
        fs::create_directories(folder);
        // The content is a dummy, so this shows that presence looks at the files' existence and
        // not at whether they load. The bundle folders do not exist yet, and writeFile has to
        // create them.
        for (const auto& file : c.files) writeFile(folder / file, "x");
        // The counter has already moved on, so a failure in the first case prints 1.
        EXPECT_EQ(CtcModels::modelsExist(folder), c.exists) << n;
    }
}

TEST(CtcModels, VocabularyFile) {
    ScratchFolder scratch("ctc-vocab");
    writeFile(scratch / "vocab.json", R"({"0": "a", "+1": "b", "x": "c"})");
    // Keys are read as integers, so "+1" becomes 1, and a key that is no number loses only its own
    // entry.
    EXPECT_EQ(CtcModels::loadVocabulary(scratch.path()), (std::unordered_map<int, std::string>{{0, "a"}, {1, "b"}}));
    writeFile(scratch / "vocab.json", R"({"0": "a", "1": 2})");
    // A value that is not a string empties the whole vocabulary, including the good entry before
    // it.
    EXPECT_TRUE(CtcModels::loadVocabulary(scratch.path()).empty());
    fs::remove(scratch / "vocab.json");
    // Caught by hand and not with EXPECT_THROW, because the kind and the message are checked too;
    // FAIL covers the case where nothing is thrown.
    try {
        CtcModels::loadVocabulary(scratch.path());
        FAIL();
    } catch (const AsrModelsError& error) {
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound);
        EXPECT_EQ(std::string(error.what()), "ASR model 'vocab.json' not found at: " + (scratch / "vocab.json").string());
    }
}

TEST(CtcModels, DirectLoadingNamesAMissingBundleAndCompilesOneThatDoesNotLoad) {
    ScratchFolder scratch("ctc-direct");
    const auto folder = scratch / "set";
    // Works on a copy, since the bundles are removed and damaged below and the generated set is
    // shared with other tests.
    fs::copy(setFolder(CtcModelVariant::ctc110m), folder, fs::copy_options::recursive);
    fs::remove_all(folder / "AudioEncoder.mlmodelc");
    try {
        CtcModels::loadDirect(folder, CtcModelVariant::ctc110m);
        FAIL();
    } catch (const AsrModelsError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "ASR model 'AudioEncoder' not found at: " + (folder / "AudioEncoder.mlmodelc").string());
    }
    // A model file the runtime cannot read fails there too, with the runtime's error.
    writeFile(folder / "AudioEncoder.mlmodelc" / "model.onnx", "damaged");
    // The file now exists, so the missing-bundle error no longer applies and the failure comes
    // from loading. Direct loading reports it and fetches nothing.
    try {
        CtcModels::loadDirect(folder, CtcModelVariant::ctc110m);
        FAIL();
    } catch (const platform::NeuralError& error) {
        EXPECT_EQ(error.kind(), platform::NeuralError::Kind::loadFailed);
    }
}

// Both repositories on a local hub, fetched into a scratch models root.
class CtcHub : public ::testing::Test {
protected:
    // Points the registry at the local hub before a test downloads anything. GoogleTest calls this
    // after the members are built, so the hub already has its address.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (auto variant : allCases<CtcModelVariant>()) {
            const auto folder = setFolder(variant);
            const std::string repository = "VirelInference/" + folder.filename().string();
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                // Directories are passed over; each file is registered under its path relative to
                // the set, which keeps the bundle folders in the name.
                if (!entry.is_regular_file()) continue;
                hub.addFile(repository, fs::relative(entry.path(), folder).string(), readFile(entry.path()));
            }
        }
    }

    // Counts fetches of the two model files, so one full download of a set adds exactly 2.
    // Comparing the count before and after a call tells whether it fetched the models again.
    std::size_t modelRequests() const {
        return hub.fileRequests("MelSpectrogram.mlmodelc/model.onnx").size() +
               hub.fileRequests("AudioEncoder.mlmodelc/model.onnx").size();
    }

    LocalHub hub;
    ScratchFolder scratch{"ctc-hub"};
    // Must stay below scratch: members are initialised in the order they are declared, and this
    // path is built from it.
    fs::path root = scratch / "Models";
};

TEST_F(CtcHub, DownloadPresenceForceAndLoad) {
    const auto target = root / "parakeet-ctc-110m-coreml";
    // The target already ends in the repository's folder name, so the files land in the folder
    // that is returned.
    EXPECT_EQ(CtcModels::download(target, CtcModelVariant::ctc110m, false), target);
    EXPECT_TRUE(CtcModels::modelsExist(target));
    // The presence check passes without the tokenizer, so its arrival needs a check of its own.
    EXPECT_TRUE(fs::exists(target / "tokenizer.json"));
    const auto fetched = modelRequests();
    EXPECT_EQ(fetched, 2u);

    // Present: answered by the presence check, no request at all.
    const auto listings = hub.listingRequests();
    EXPECT_EQ(CtcModels::download(target, CtcModelVariant::ctc110m, false), target);
    EXPECT_EQ(modelRequests(), fetched);
    EXPECT_EQ(hub.listingRequests(), listings);

    const CtcModels models = CtcModels::load(target, CtcModelVariant::ctc110m);
    EXPECT_EQ(models.vocabulary.size(), 1024u);
    EXPECT_EQ(models.configuration, CtcModels::defaultConfiguration());
    EXPECT_EQ(models.configuration.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);

    // Force: the folder goes and both bundles come again.
    CtcModels::download(target, CtcModelVariant::ctc110m, true);
    // Two more requests on top of the first two: force does not settle for the complete set
    // already on disk.
    EXPECT_EQ(modelRequests(), fetched + 2);
    EXPECT_TRUE(CtcModels::modelsExist(target));
}

TEST_F(CtcHub, ACustomTargetFetchesIntoTheHubFolder) {
    // The last component is not the repository's folder name. The files therefore go to the named
    // folder beside it, while the path given is still what download returns.
    const auto custom = root / "custom";
    EXPECT_EQ(CtcModels::download(custom, CtcModelVariant::ctc06b, false), custom);
    EXPECT_TRUE(CtcModels::modelsExist(root / "parakeet-ctc-0.6b-coreml"));
    EXPECT_FALSE(CtcModels::modelsExist(custom));
    // The vocabulary is read from the folder given, after both models loaded through the hub.
    try {
        CtcModels::load(custom, CtcModelVariant::ctc06b);
        FAIL();
    } catch (const AsrModelsError& error) {
        // The models themselves loaded from the named folder; only the vocabulary is looked for
        // under the custom one, which does not exist yet.
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound);
        EXPECT_NE(std::string(error.what()).find((custom / "vocab.json").string()), std::string::npos);
    }
    fs::create_directories(custom);
    // Adding the vocabulary alone is enough for the load to succeed, although the custom folder
    // still holds no bundle.
    fs::copy_file(root / "parakeet-ctc-0.6b-coreml" / "vocab.json", custom / "vocab.json");
    EXPECT_EQ(CtcModels::load(custom, CtcModelVariant::ctc06b).vocabulary.size(), 1100u);
}

TEST_F(CtcHub, ADamagedBundleIsFetchedAgain) {
    const auto target = root / "parakeet-ctc-110m-coreml";
    CtcModels::download(target, CtcModelVariant::ctc110m, false);
    // The set still passes the presence check after this, so the damage only shows when the model
    // is loaded.
    writeFile(target / "AudioEncoder.mlmodelc" / "model.onnx", "damaged");
    const CtcModels models = CtcModels::load(target, CtcModelVariant::ctc110m);
    EXPECT_TRUE(models.encoder);
    // Comparing the bytes with the generated file proves that the copy on disk was replaced,
    // beyond the load having succeeded.
    EXPECT_EQ(readFile(target / "AudioEncoder.mlmodelc" / "model.onnx"),
              readFile(setFolder(CtcModelVariant::ctc110m) / "AudioEncoder.mlmodelc" / "model.onnx"));
}

// The default models folder under a scratch data folder: the vocabulary's terms get the 110M
// tokenizer's ids, replacing what they carried.
TEST_F(CtcHub, VocabularyLoadsWithCtcTokens) {
    // Redirects the default models folder into the scratch folder while this object lives, so it
    // has to come before the load and last until the end of the test.
    DuzudAdeve::testing::ScopedEnv data("XDG_DATA_HOME", scratch.path().c_str());
    writeFile(scratch / "terms.json",
              R"({"terms": [{"text": "miravo", "tokenIds": [9], "ctcTokenIds": [1, 2, 3], "aliases": ["mira vo"]},
                            {"text": "zelkova", "minSimilarity": 0.7}]})");
    const auto [vocabulary, models] = CustomVocabularyContext::loadWithCtcTokens(scratch / "terms.json",
                                                                                 CtcModelVariant::ctc110m);
    EXPECT_TRUE(CtcModels::modelsExist(scratch / "DuzudAdeve" / "Models" / "parakeet-ctc-110m-coreml"));
    EXPECT_EQ(models.vocabulary.size(), 1024u);
    // The expected ids come from the generated set's tokenizer, so they do not depend on the copy
    // just downloaded.
    const auto tokenizer = CtcTokenizer::load(setFolder(CtcModelVariant::ctc110m));
    ASSERT_EQ(vocabulary.terms.size(), 2u);
    EXPECT_EQ(vocabulary.terms[0].ctcTokenIds(), tokenizer->encode("miravo"));
    // The plain id 9 from the file is cleared, and [1, 2, 3] gives way to the tokenizer's ids;
    // aliases and the minimum similarity pass through unchanged.
    EXPECT_FALSE(vocabulary.terms[0].tokenIds());
    EXPECT_EQ(vocabulary.terms[0].aliases(), std::vector<std::string>{"mira vo"});
    EXPECT_EQ(vocabulary.terms[1].ctcTokenIds(), tokenizer->encode("zelkova"));
    EXPECT_EQ(vocabulary.terms[1].minSimilarity(), 0.7f);
}

// The front door over a models folder that already holds the set: no hub, the greedy reading.
TEST(CTCFamily, TranscribesThroughTheRecognizerFrontDoor) {
    ScratchFolder scratch("ctc-family");
    // The recognizer is given the parent folder, so the copy must carry the repository's folder
    // name to be found.
    fs::copy(setFolder(CtcModelVariant::ctc110m), scratch / "parakeet-ctc-110m-coreml", fs::copy_options::recursive);
    const auto expected = nlohmann::json::parse(readFile(generated / "sample.json"));
    const auto audio = AudioConverter().resampleAudioFile(generated / "sample.wav");
    // A width of 0 has to mean greedy decoding here: the beam search itself returns an empty text
    // for that width. Width 4 runs the beam without a language model and must read the same.
    for (const int width : {0, 4}) {
        const auto recognizer = makeCTCFamily({"ctc", "ctc110m", scratch.path()}, CtcDecodingConfig{width, 8, 0, 0});
        // Creating the recognizer loads nothing. Until loadModels has run it is unavailable and
        // transcribe throws, and cleanup below takes it back to unavailable.
        EXPECT_FALSE(recognizer->isAvailable());
        EXPECT_THROW(recognizer->transcribe(audio), ASRError);
        recognizer->loadModels();
        ASSERT_TRUE(recognizer->isAvailable());
        const auto result = recognizer->transcribe(audio);
        EXPECT_EQ(result.text, expected["greedy"].get<std::string>()) << width;
        // The duration is the sample count at 16 kHz, so it does not depend on the frames decoded.
        EXPECT_DOUBLE_EQ(result.duration, audio.size() / 16000.0);
        recognizer->cleanup();
        EXPECT_FALSE(recognizer->isAvailable());
    }
    EXPECT_NE(std::find(offlineRecognizerFamilies().begin(), offlineRecognizerFamilies().end(), "ctc"),
              offlineRecognizerFamilies().end());
    // An empty variant name is accepted, while an unknown one is refused as soon as the recognizer
    // is made, before any model is looked for.
    EXPECT_EQ(makeOfflineRecognizer({"ctc", "", scratch.path()})->isAvailable(), false);
    EXPECT_THROW(makeOfflineRecognizer({"ctc", "ctc-110m", std::nullopt}), ASRError);
    // A negative width and a zero in the second field are both refused at creation, although a
    // width of 0 is valid.
    EXPECT_THROW(makeCTCFamily({"ctc", "", std::nullopt}, CtcDecodingConfig{-1, 8, 0, 0}), ASRError);
    EXPECT_THROW(makeCTCFamily({"ctc", "", std::nullopt}, CtcDecodingConfig{4, 0, 0, 0}), ASRError);
}

}  // namespace
