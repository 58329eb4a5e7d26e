/*
 * Tests the byte-level encoder and decoder loop with scripted models in place of the runtime. The
 * fixture supplies the loader, records every load, encoder input and decoder prefix, and lets a
 * test choose the decoder's answer step by step. A word goes in as tag plus text, each byte
 * shifted into an id, and the decoder's ids are collected until the end id and turned back into
 * characters. Because the scripted models point back to the fixture, a test sets `next_` or
 * `decoderAnswer_` before it calls phonemize. The later tests cover failures in loading and
 * prediction, and the language codes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MultilingualG2PModel.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/NeuralError.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using Characters = std::vector<std::string>;
using Ids = std::vector<std::int32_t>;
using Kind = MultilingualG2PModel::MultilingualG2PError::Kind;
using Language = MultilingualG2PLanguage;
namespace fs = std::filesystem;

namespace {
// The ids a text's bytes become.
Ids byteIds(std::string_view text) {
    Ids ids;
    // Ids 0 to 2 are left free, so "a" (97) becomes 100. The loop variable must be unsigned: the
    // first byte of "é" is 0xC3, which gives 195 + 3 = 198 and would go negative as a signed char.
    for (unsigned char b : text) ids.push_back(b + 3);
    return ids;
}

// Both bundle folders, and scripted models behind the loader: the decoder answers, at row n - 1, the id
// `next` gives for step n (other rows hold a higher score that must not be read), and records what it saw.
class MultilingualFixture : public ::testing::Test {
protected:
    // Empty folders are enough, since the bundles' contents are never read: the loader hands back
    // scripted models.
    void SetUp() override {
        fs::create_directories(folder_ / "MultilingualG2PEncoder.mlmodelc");
        fs::create_directories(folder_ / "MultilingualG2PDecoder.mlmodelc");
    }
    // The closure holds `this`, so the model built from it must not outlive the fixture.
    MultilingualG2PModel::ModelLoader loader() {
        return [this](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
            EXPECT_EQ(configuration.computeUnits, platform::ComputeUnits::cpuOnly);
            loads_.push_back(bundle.filename().string());
            return bundle.filename() == "MultilingualG2PEncoder.mlmodelc" ? encoder() : decoder();
        };
    }
    std::shared_ptr<platform::NeuralModel> encoder() {
        auto model = std::make_shared<platform::ScriptedModel>("MultilingualG2PEncoder");
        model->setResponder([this](const platform::FeatureMap& inputs) -> platform::FeatureMap {
            const auto& ids = inputs.at("input_ids");
            const auto& mask = inputs.at("attention_mask");
            EXPECT_EQ(ids.dataType(), platform::ArrayDataType::int32);
            EXPECT_EQ(mask.dataType(), platform::ArrayDataType::int32);
            EXPECT_EQ(mask.shape(), ids.shape());
            Ids seen(ids.dataPointer<std::int32_t>(), ids.dataPointer<std::int32_t>() + ids.count());
            // A single word is sent without padding, so each position must be marked as real.
            for (std::int64_t i = 0; i < mask.count(); ++i) EXPECT_EQ(mask.value(i), 1);
            encoderInputs_.push_back(seen);
            // Answers under a name the caller does not look for, which is how a test provokes an
            // encoder failure.
            if (!encoderAnswers_) return {{"encoder_hidden_states", ids}};
            return {{"last_hidden_state", platform::MultiArray::of<float>({1, ids.shape()[1], 1},
                                                                          std::vector<float>(seen.size(), 0.5f))}};
        });
        return model;
    }
    std::shared_ptr<platform::NeuralModel> decoder() {
        auto model = std::make_shared<platform::ScriptedModel>("MultilingualG2PDecoder");
        model->setResponder([this](const platform::FeatureMap& inputs) -> platform::FeatureMap {
            const auto& ids = inputs.at("decoder_input_ids");
            const auto& mask = inputs.at("encoder_attention_mask");
            const auto& hidden = inputs.at("encoder_hidden_states");
            EXPECT_EQ(ids.dataType(), platform::ArrayDataType::int32);
            // The mask must cover the encoder's length, not the length of the decoder's own
            // prefix.
            EXPECT_EQ(mask.shape(), (platform::MultiArray::Shape{1, hidden.shape()[1]}));
            // The prefix starts with one id and grows by one per run, so its length is also the
            // step number, counted from 1.
            const std::int64_t n = ids.shape()[1];
            Ids prefix;
            for (std::int64_t j = 0; j < n; ++j) prefix.push_back(static_cast<std::int32_t>(ids.value(j)));
            decoderPrefixes_.push_back(prefix);
            if (decoderAnswer_) return decoderAnswer_(n);
            const std::int64_t chosen = next_(n);
            // Reading any row but the last would meet the score 1000 and pick the wrong id. In row
            // n - 1 everything is 0 except the chosen id at 1. For n = 2, 300 ids and id 100, that
            // entry is at 1 * 300 + 100 = 400.
            std::vector<float> values(static_cast<std::size_t>(n * vocabulary_), 1000.0f);
            for (std::int64_t j = 0; j < vocabulary_; ++j) values[static_cast<std::size_t>((n - 1) * vocabulary_ + j)] = 0;
            values[static_cast<std::size_t>((n - 1) * vocabulary_ + chosen)] = 1.0f;
            return {{"logits", platform::MultiArray::of<float>({1, n, vocabulary_}, values)}};
        });
        return model;
    }
    // The decoder answers these ids in turn, then the end id.
    void answer(Ids ids) {
        // Step n gives ids[n - 1]; past the end of the list comes 1, the end id. An empty list
        // therefore ends at the first step.
        next_ = [ids = std::move(ids)](std::int64_t n) -> std::int64_t {
            return static_cast<std::size_t>(n) <= ids.size() ? ids[static_cast<std::size_t>(n - 1)] : 1;
        };
    }
    MultilingualG2PModel model() { return MultilingualG2PModel(folder_.path(), loader()); }

    DuzudAdeve::testing::ScratchFolder folder_{"multilingual-g2p"};
    std::vector<std::string> loads_;
    bool encoderAnswers_ = true;
    // Bytes reach only up to 255 + 3 = 258, so ids 259 to 299 exist but stand for no byte.
    std::int64_t vocabulary_ = 300;
    std::vector<Ids> encoderInputs_;
    std::vector<Ids> decoderPrefixes_;
    std::function<std::int64_t(std::int64_t n)> next_ = [](std::int64_t) { return 1; };
    // When set, replaces the whole answer, so `next_` is not asked.
    std::function<platform::FeatureMap(std::int64_t n)> decoderAnswer_;
};

// Returns the kind so that callers can compare it. It uses ADD_FAILURE because the fatal
// assertions need a function returning void; the value returned after it is only a filler in a
// test that has already failed.
Kind failure(MultilingualG2PModel& model, std::string_view word, std::string* text = nullptr) {
    try {
        model.phonemize(word, Language::french);
    } catch (const MultilingualG2PModel::MultilingualG2PError& error) {
        if (text) *text = error.what();
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return Kind::modelLoadFailed;
}
}  // namespace

TEST_F(MultilingualFixture, BytesInCharactersOut) {
    auto g2p = model();
    answer(byteIds("eté"));
    EXPECT_EQ(g2p.phonemize("été", Language::french), (Characters{"e", "t", "é"}));
    // The tag and the word as bytes: twelve ids for ten characters, no end id.
    ASSERT_EQ(encoderInputs_.size(), 1u);
    // The tag "<fra>: " takes 7 bytes and "été" takes 5.
    EXPECT_EQ(encoderInputs_[0], byteIds("<fra>: été"));
    EXPECT_EQ(encoderInputs_[0].size(), 12u);
    // The start id, then every id so far.
    ASSERT_EQ(decoderPrefixes_.size(), 5u);
    // Four ids for the bytes of "eté" and a fifth run that gives the end id make five runs.
    EXPECT_EQ(decoderPrefixes_[0], Ids{0});
    Ids last{0};
    for (auto id : byteIds("eté")) last.push_back(id);
    // The end id stops the loop and is never fed back.
    EXPECT_EQ(decoderPrefixes_.back(), last);

    // The empty word still sends the tag; an end at once gives none.
    answer({});
    EXPECT_EQ(g2p.phonemize("", Language::americanEnglish), std::nullopt);
    EXPECT_EQ(encoderInputs_.back(), byteIds("<eng-us>: "));
    // Two words were converted, yet each bundle was loaded once, encoder first.
    EXPECT_EQ(loads_, (std::vector<std::string>{"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}));
}

TEST_F(MultilingualFixture, WhatTheDecoderSaysBecomesCharacters) {
    struct Case {
        Ids ids;
        std::optional<Characters> characters;
    };
    // A character cut off at the end discards the whole result, including the "a" before it.
    Ids cut = byteIds("a");
    cut.push_back(0xC3 + 3);  // the first byte of é alone
    // Ids below 3 and above 258 are skipped without breaking the text around them. Spaces and tabs
    // are dropped from the result, but a newline is kept as a character.
    const Case cases[] = {
        {{0, 2, 259, 299}, std::nullopt},                          // only dropped ids: nothing readable
        {{0, byteIds("a")[0], 2, 259, byteIds("b")[0]}, Characters{"a", "b"}},
        {cut, std::nullopt},                                       // cut inside a character: not an error
        {byteIds("a b\t"), Characters{"a", "b"}},
        {byteIds("   "), Characters{}},                            // blanks only: an empty list, not none
        {byteIds("a\nb"), Characters{"a", "\n", "b"}},
    };
    for (const auto& c : cases) {
        auto g2p = model();
        answer(c.ids);
        EXPECT_EQ(g2p.phonemize("x", Language::spanish), c.characters) << ::testing::PrintToString(c.ids);
    }
}

TEST_F(MultilingualFixture, AtMost128DecoderRuns) {
    auto g2p = model();
    // Alternates between 0 and 2 and never gives the end id, so only the limit can stop the loop.
    // Both ids are dropped, which leaves nothing to return.
    next_ = [](std::int64_t n) -> std::int64_t { return n % 2 == 0 ? 0 : 2; };
    EXPECT_EQ(g2p.phonemize("abc", Language::french), std::nullopt);
    EXPECT_EQ(decoderPrefixes_.size(), 128u);
    // The start id and 127 answers; the 128th answer is not fed back.
    EXPECT_EQ(decoderPrefixes_.back().size(), 128u);
}

TEST_F(MultilingualFixture, LoadFailuresUnderCIAndOutside) {
    fs::remove_all(folder_ / "MultilingualG2PDecoder.mlmodelc");
    std::string text;
    {
        DuzudAdeve::testing::ScopedEnv ci("CI", nullptr);
        auto g2p = model();
        EXPECT_EQ(failure(g2p, "été", &text), Kind::modelLoadFailed);
        EXPECT_EQ(text, "Failed to load multilingual G2P ONNX Runtime model: MultilingualG2PDecoder.mlmodelc not found at " +
                            (folder_ / "MultilingualG2PDecoder.mlmodelc").string());
        // The encoder folder exists, yet it was not loaded either: both bundles are checked before
        // the first load.
        EXPECT_TRUE(loads_.empty());
    }
    {
        // With CI set, phonemize logs the word and returns nothing instead of throwing.
        DuzudAdeve::testing::ScopedEnv ci("CI", "");
        auto g2p = model();
        DuzudAdeve::testing::LogCapture log;
        EXPECT_EQ(g2p.phonemize("été", Language::french), std::nullopt);
        EXPECT_EQ(log.count("Multilingual G2P unavailable in CI, returning nil for word: été"), 1u);
        // Asking for the models directly still throws under CI.
        EXPECT_THROW(g2p.ensureModelsAvailable(), MultilingualG2PModel::MultilingualG2PError);
        // Once the bundle is there, the next call loads.
        fs::create_directories(folder_ / "MultilingualG2PDecoder.mlmodelc");
        // The same object is used again, so an earlier failure must not be remembered.
        answer(byteIds("ete"));
        EXPECT_EQ(g2p.phonemize("été", Language::french), (Characters{"e", "t", "e"}));
    }
}

TEST_F(MultilingualFixture, PredictionFailures) {
    DuzudAdeve::testing::ScopedEnv ci("CI", "1");  // prediction errors surface whatever CI says
    {
        encoderAnswers_ = false;
        auto g2p = model();
        std::string text;
        EXPECT_EQ(failure(g2p, "a", &text), Kind::encoderPredictionFailed);
        EXPECT_EQ(text, "Multilingual G2P encoder prediction failed.");
        encoderAnswers_ = true;
    }
    // Four ways to give an unusable answer: no logits at all, logits without dimensions, too few
    // rows, and an exception from the model itself.
    const std::function<platform::FeatureMap(std::int64_t)> answers[] = {
        [](std::int64_t) { return platform::FeatureMap{}; },
        [](std::int64_t) {  // logits with no dimension
            return platform::FeatureMap{{"logits", platform::MultiArray::of<float>({}, std::vector<float>{1})}};
        },
        [](std::int64_t n) {
            // One row short of the prefix. At the first step n is 1, so there are no rows and the
            // last one cannot be read.
            return platform::FeatureMap{{"logits", platform::MultiArray::of<float>({1, n - 1, 3},
                                                                                  std::vector<float>(3 * (n - 1)))}};
        },
        [](std::int64_t) -> platform::FeatureMap { throw std::runtime_error("runtime failure"); },
    };
    for (const auto& a : answers) {
        decoderAnswer_ = a;
        auto g2p = model();
        std::string text;
        EXPECT_EQ(failure(g2p, "a", &text), Kind::decoderPredictionFailed);
        // The text is the same in all four cases; "runtime failure" from the thrown exception does
        // not come through.
        EXPECT_EQ(text, "Multilingual G2P decoder prediction failed.");
    }
}

TEST(MultilingualG2PLanguage, CodesTagsAndVoices) {
    EXPECT_EQ(allCases<Language>().size(), 9u);
    // Pins the order of the enumeration at both ends, not just its size.
    EXPECT_EQ(allCases<Language>().front(), Language::americanEnglish);
    EXPECT_EQ(allCases<Language>().back(), Language::mandarinChinese);
    EXPECT_EQ(prefix(Language::americanEnglish), "<eng-us>: ");
    EXPECT_EQ(charsiuCode(Language::brazilianPortuguese), "por-bz");
    EXPECT_EQ(fromRawValue<Language>(std::string_view("fra")), Language::french);
    EXPECT_EQ(fromRawValue<Language>(std::string_view("FRA")), std::nullopt);
    // Each raw value must lead back to its own language, so no two languages may share one.
    for (Language l : allCases<Language>()) EXPECT_EQ(fromRawValue<Language>(rawValue(l)), l);
    EXPECT_EQ(fromKokoroVoice("ff_siwis"), Language::french);
    EXPECT_EQ(fromKokoroVoice("zm_yunxi"), Language::mandarinChinese);
    // The first two letters are enough; no underscore or name has to follow.
    EXPECT_EQ(fromKokoroVoice("em"), Language::spanish);
    EXPECT_EQ(fromKokoroVoice("pf_dora"), Language::brazilianPortuguese);
    // Both letters must fit, in lower case: "xf" has an unknown first letter, "fa" an unknown
    // second, and "AF" the wrong case. In "áf" the first character is two bytes long.
    for (const char* none : {"x", "", "xf_voice", "AF_heart", "fa_x", "áf"}) {
        EXPECT_EQ(fromKokoroVoice(none), std::nullopt) << none;
    }
}
