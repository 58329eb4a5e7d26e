/*
 * Drives G2PModel with a scripted encoder and decoder, so that a test sets each decoding step and
 * sees the ids that reach the models. The fixture writes a vocabulary and two bundle folders to a
 * scratch folder and passes in a loader that records what it is asked for. The scripted models
 * read the fixture's fields when they are called, so a test may change next_ or the vocabulary
 * between calls on the same model. Decoding, special ids, the step limit, failed loads and failed
 * predictions are covered in turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/neural/NeuralError.h"
#include "platform/neural/testing/ScriptedModel.h"

// The fixture takes the type's name, so the type goes by this one.
using Model = DuzudAdeve::G2PModel;
using Tokens = std::vector<std::string>;
using Kind = Model::G2PModelError::Kind;
namespace fs = std::filesystem;

namespace {
constexpr float nan_ = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_ = std::numeric_limits<float>::infinity();

// Sets or clears an environment variable for one scope.
class Environment {
public:
    // A null value clears the variable. The old value is copied before the change, since setenv
    // may invalidate getenv's pointer. The name is kept as a pointer and must outlive the object;
    // the tests pass literals.
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Tells a variable that was unset from one that was empty: the first is removed again, the
    // second set back to "".
    ~Environment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Ids 0 to 3 have text here, so a special id missing from the result was dropped on purpose and
// not for lack of an entry. The keys "ab", "x7" and "+8" are irregular: more than one character,
// not a number, and a number with a sign.
const char* defaultVocab = R"({"grapheme_to_id": {"a": 4, "b": 5, "c": 6, "ab": 9, "é": 7},
                               "id_to_phoneme": {"4": "A", "5": "B", "6": "C", "7": "E", "x7": "?", "+8": "P",
                                                 "0": "zero", "1": "start", "2": "end", "3": "unknown"}})";

// A folder with the vocabulary and the two bundle folders, and scripted models behind the loader: the
// decoder answers, at row n - 1, what `next` gives for step n (the other rows hold a higher score that
// must not be read) and checks the position ids and the mask at every step.
class G2PModel : public ::testing::Test {
protected:
    // The bundle folders stay empty: they only have to exist, because the loader below never opens
    // them.
    void SetUp() override {
        DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json", defaultVocab);
        fs::create_directories(folder_ / "G2PEncoder.mlmodelc");
        fs::create_directories(folder_ / "G2PDecoder.mlmodelc");
    }
    // The returned function holds this, so a model built with it must not outlive the fixture.
    Model::ModelLoader loader() {
        return [this](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
            EXPECT_EQ(configuration.computeUnits, platform::ComputeUnits::cpuOnly);
            // Recorded before the refusal below, so a refused decoder load still appears in
            // loads_.
            loads_.push_back(bundle.filename().string());
            if (failDecoderLoad_ && bundle.filename() == "G2PDecoder.mlmodelc") {
                throw platform::NeuralError(platform::NeuralError::Kind::loadFailed, "decoder", "", "refused");
            }
            return bundle.filename() == "G2PEncoder.mlmodelc" ? encoder() : decoder();
        };
    }
    std::shared_ptr<platform::NeuralModel> encoder() {
        auto model = std::make_shared<platform::ScriptedModel>("G2PEncoder");
        model->setResponder([this](const platform::FeatureMap& inputs) -> platform::FeatureMap {
            const auto& ids = inputs.at("input_ids");
            EXPECT_EQ(ids.dataType(), platform::ArrayDataType::int32);
            EXPECT_EQ(ids.shape()[0], 1);
            std::vector<std::int32_t> seen(ids.dataPointer<std::int32_t>(),
                                           ids.dataPointer<std::int32_t>() + ids.count());
            encoderInputs_.push_back(seen);
            // Answers under a name the caller does not look for, which stands for an encoder
            // without usable output.
            if (!encoderAnswers_) return {{"other", ids}};
            // One value per input id. The numbers don't matter, as the scripted decoder only
            // checks that the entry is there.
            return {{"encoder_hidden_states", platform::MultiArray::of<float>({1, ids.shape()[1], 1},
                                                                              std::vector<float>(seen.size(), 0.5f))}};
        });
        return model;
    }
    std::shared_ptr<platform::NeuralModel> decoder() {
        auto model = std::make_shared<platform::ScriptedModel>("G2PDecoder");
        model->setResponder([this](const platform::FeatureMap& inputs) -> platform::FeatureMap {
            const auto& ids = inputs.at("decoder_input_ids");
            const auto& positions = inputs.at("position_ids");
            const auto& mask = inputs.at("causal_mask");
            EXPECT_TRUE(inputs.contains("encoder_hidden_states"));
            // The prefix starts as the start id alone and grows by one id per step, so its length
            // is also the step number.
            const std::int64_t n = ids.shape()[1];
            EXPECT_EQ(positions.shape(), (platform::MultiArray::Shape{1, n}));
            EXPECT_EQ(mask.shape(), (platform::MultiArray::Shape{1, n, n}));
            EXPECT_EQ(mask.dataType(), platform::ArrayDataType::float32);
            std::vector<std::int32_t> prefix;
            for (std::int64_t j = 0; j < n; ++j) {
                prefix.push_back(static_cast<std::int32_t>(ids.value(j)));
                // Positions count from 2: a prefix of three ids has positions 2, 3, 4.
                EXPECT_EQ(positions.value(j), j + 2) << "step " << n;
                for (std::int64_t k = 0; k < n; ++k) {
                    const std::int64_t at[] = {0, j, k};
                    // Row j may look at columns 0 to j. For n = 2 the rows are {0, -10000} and {0,
                    // 0}.
                    EXPECT_EQ(mask.value(at), k <= j ? 0.0 : -10000.0) << "step " << n;
                }
            }
            decoderPrefixes_.push_back(prefix);
            // Replaces the whole answer, but only after the input checks and the recording of the
            // prefix.
            if (decoderAnswer_) return decoderAnswer_(n);
            const auto row = next_(n);
            const auto v = static_cast<std::int64_t>(row.size());
            std::vector<float> values(static_cast<std::size_t>(n * v), 1000.0f);
            // With n = 3 and 12 scores per row, the row lands at 24 to 35 of 36 values. Reading
            // any other row would find only 1000s, a tie that goes to id 0.
            std::copy(row.begin(), row.end(), values.begin() + (n - 1) * v);
            return {{"logits", platform::MultiArray::of<float>({1, n, v}, values)}};
        });
        return model;
    }
    // A row of `v` scores with 1 at `id`.
    static std::vector<float> pick(std::int64_t id, std::size_t v = 12) {
        // The id must be below v; the default of 12 covers every id the tests pick.
        std::vector<float> row(v, 0.0f);
        row[static_cast<std::size_t>(id)] = 1.0f;
        return row;
    }
    // Building a model reads nothing. Files are read and the loader is called on first use, which
    // lets tests change the folder afterwards.
    Model model() { return Model(folder_.path(), loader()); }

    DuzudAdeve::testing::ScratchFolder folder_{"g2p"};
    std::vector<std::string> loads_;
    bool failDecoderLoad_ = false;
    bool encoderAnswers_ = true;
    std::vector<std::vector<std::int32_t>> encoderInputs_;
    std::vector<std::vector<std::int32_t>> decoderPrefixes_;
    // Chooses the end id at the first step unless a test says otherwise.
    std::function<std::vector<float>(std::int64_t n)> next_ = [](std::int64_t) { return pick(2); };
    std::function<platform::FeatureMap(std::int64_t n)> decoderAnswer_;
};

// Returns the kind of the G2PModelError that phonemize throws. Other exception types pass through,
// which is why tests expecting those use EXPECT_THROW. The final return only satisfies the
// signature; the test has already failed by then.
Kind failure(Model& model, std::string_view word, std::string* text = nullptr) {
    try {
        model.phonemize(word);
    } catch (const Model::G2PModelError& error) {
        if (text) *text = error.what();
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return Kind::vocabLoadFailed;
}
}  // namespace

TEST_F(G2PModel, InputIdsDecodingAndTheTokensKept) {
    // Steps 1, 2, 3, ... choose 4 (A), 3 (unknown, dropped), 0 (dropped), 8 (its key written "+8"), 6 (C),
    // then the end.
    const std::vector<std::int64_t> script{4, 3, 0, 8, 6, 2};
    // Step n reads script[n - 1]. Each word starts again at n = 1, so the second word below
    // replays the same script.
    next_ = [&](std::int64_t n) { return pick(script[static_cast<std::size_t>(n - 1)]); };
    auto g2p = model();
    EXPECT_EQ(g2p.phonemize("aBcé"), (Tokens{"A", "P", "C"}));
    // Start, a, B (no lower-casing: the unknown id), c, é, end.
    ASSERT_EQ(encoderInputs_.size(), 1u);
    EXPECT_EQ(encoderInputs_[0], (std::vector<std::int32_t>{1, 4, 3, 6, 7, 2}));
    // Five chosen ids plus the run that chooses the end. The dropped 3 and 0 are missing from the
    // tokens but stay in the prefix fed back to the decoder.
    ASSERT_EQ(decoderPrefixes_.size(), 6u);
    EXPECT_EQ(decoderPrefixes_.back(), (std::vector<std::int32_t>{1, 4, 3, 0, 8, 6}));
    // The two-character key is not a grapheme: "ab" reads as a, b.
    g2p.phonemize("ab");
    EXPECT_EQ(encoderInputs_[1], (std::vector<std::int32_t>{1, 4, 5, 2}));
    next_ = [](std::int64_t) { return pick(2); };
    EXPECT_EQ(g2p.phonemize(""), std::nullopt);  // the end at once
    EXPECT_EQ(encoderInputs_[2], (std::vector<std::int32_t>{1, 2}));
    // Three words, yet one load of each model, the encoder first.
    EXPECT_EQ(loads_, (std::vector<std::string>{"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"}));
}

TEST_F(G2PModel, GreedyChoice) {
    struct Case {
        std::vector<float> row;
        std::optional<Tokens> tokens;  // after one step; the next step ends the word
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 5, 5, 1}, Tokens{"A"}},                 // a tie goes to the lower id
        {{nan_, 0, 0, 0, 1, nan_, 0.5f}, Tokens{"A"}},        // NaN is never chosen, first or later
        {{0, 0, 0, 0, nan_, 1, 2}, Tokens{"C"}},
        {{-inf_, -inf_, -inf_, -inf_, -inf_}, std::nullopt},  // nothing beats minus infinity: id 0
        {{nan_, nan_, nan_, nan_, nan_}, std::nullopt},
        {{}, std::nullopt},                                   // V = 0: id 0
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // Only the first step uses the row under test. The reference to c is good for this pass,
        // and next_ is replaced in the next one.
        next_ = [&](std::int64_t n) { return n == 1 ? c.row : pick(2); };
        auto g2p = model();
        EXPECT_EQ(g2p.phonemize("a"), c.tokens);
        if (!c.tokens) {
            // nullopt would also result from ending at step 1. A last prefix of {1, 0} shows that
            // id 0 was chosen and that decoding went on to a second step.
            EXPECT_EQ(decoderPrefixes_.back(), (std::vector<std::int32_t>{1, 0}));
        }
    }
}

TEST_F(G2PModel, AtMostSixtyFourDecoderRuns) {
    // Id 5 is never the end, so only the step limit can stop the loop.
    next_ = [](std::int64_t) { return pick(5); };
    auto g2p = model();
    const auto tokens = g2p.phonemize("abc");
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->size(), 64u);
    EXPECT_EQ(decoderPrefixes_.size(), 64u);
    // The start id plus 63 choices. The 64th choice becomes a token but is never fed back.
    EXPECT_EQ(decoderPrefixes_.back().size(), 64u);
}

TEST_F(G2PModel, SpecialIdsFromTheVocabulary) {
    // 5.0 is accepted as the integer 5. With start and end moved to 7 and 5, ids 1 and 2 lose
    // their special meaning.
    DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json",
                       R"({"grapheme_to_id": {"a": 4}, "id_to_phoneme": {"4": "A", "7": "S", "1": "one"},
                           "bos_token_id": 7, "eos_token_id": 5.0, "unk_token_id": 1.5})");
    next_ = [](std::int64_t n) { return n == 1 ? pick(1) : pick(5); };
    auto g2p = model();
    // 1.5 is no integer: the unknown id stays 3, so x reads as 3 and a chosen 1 is an ordinary id...
    EXPECT_EQ(g2p.phonemize("ax"), Tokens{"one"});
    EXPECT_EQ(encoderInputs_[0], (std::vector<std::int32_t>{7, 4, 3, 5}));
    next_ = [](std::int64_t n) { return n == 1 ? pick(4) : pick(5); };
    EXPECT_EQ(g2p.phonemize("a"), Tokens{"A"});  // ...and the start id 7 is dropped, not read as "S"
}

TEST_F(G2PModel, LoadFailuresAndRetries) {
    std::string text;
    {
        // CI must be unset here, even when the tests themselves run in CI, because with it set a
        // missing vocabulary gives nullopt instead of an error.
        Environment ci("CI", nullptr);
        fs::remove(folder_ / "g2p_vocab.json");
        // This one model serves the whole block. A failed load is not remembered, so each call
        // below reads the folder afresh.
        auto g2p = model();
        EXPECT_EQ(failure(g2p, "cab", &text), Kind::vocabLoadFailed);
        EXPECT_EQ(text, "Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " +
                            (folder_ / "g2p_vocab.json").string());

        DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json", R"({"grapheme_to_id": {"a": "4"}, "id_to_phoneme": {}})");
        EXPECT_EQ(failure(g2p, "cab", &text), Kind::vocabLoadFailed);
        EXPECT_EQ(text, "Failed to load G2P g2p_vocab.json: invalid JSON structure");
        // 4294967296 is 2 to the power 32. It must be rejected, as cutting it to 32 bits would
        // turn it into id 0.
        DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json", R"({"grapheme_to_id": {"a": 4294967296}, "id_to_phoneme": {}})");
        EXPECT_EQ(failure(g2p, "cab"), Kind::vocabLoadFailed);
        DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json", R"({"grapheme_to_id": {}, "id_to_phoneme": {"4": 4}})");
        EXPECT_EQ(failure(g2p, "cab"), Kind::vocabLoadFailed);
        // A syntax error arrives as the JSON library's own exception, not as a G2PModelError.
        DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json", "{not json");
        EXPECT_THROW(g2p.phonemize("cab"), nlohmann::json::parse_error);

        DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json", defaultVocab);
        // The missing folder is noticed before the loader is called, so this attempt leaves no
        // entry in loads_.
        fs::remove_all(folder_ / "G2PEncoder.mlmodelc");
        EXPECT_EQ(failure(g2p, "cab", &text), Kind::modelLoadFailed);
        EXPECT_EQ(text, "Failed to load G2P ONNX Runtime model: G2PEncoder.mlmodelc not found at " +
                            (folder_ / "G2PEncoder.mlmodelc").string());
        fs::create_directories(folder_ / "G2PEncoder.mlmodelc");

        // A refused decoder fails the load; the next call loads everything again, the vocabulary too.
        failDecoderLoad_ = true;
        EXPECT_THROW(g2p.phonemize("a"), platform::NeuralError);
        failDecoderLoad_ = false;
        // "a" moves from id 4 to 5, so the encoder input {1, 5, 2} below proves that the
        // vocabulary was read again.
        DuzudAdeve::testing::writeFile(folder_ / "g2p_vocab.json", R"({"grapheme_to_id": {"a": 5}, "id_to_phoneme": {"5": "new"}})");
        next_ = [](std::int64_t n) { return n == 1 ? pick(5) : pick(2); };
        EXPECT_EQ(g2p.phonemize("a"), Tokens{"new"});
        EXPECT_EQ(encoderInputs_.back(), (std::vector<std::int32_t>{1, 5, 2}));
        // The first pair is the refused attempt. The encoder appears twice because the one loaded
        // before the refusal was not kept.
        EXPECT_EQ(loads_, (std::vector<std::string>{"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc",
                                                     "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"}));
    }
    {
        // An empty value is enough: it matters that CI is set, not what it holds.
        Environment ci("CI", "");
        fs::remove(folder_ / "g2p_vocab.json");
        auto g2p = model();
        DuzudAdeve::testing::LogCapture log;
        EXPECT_EQ(g2p.phonemize("cab"), std::nullopt);
        // The second word tries again and logs its own line, so the first failure does not silence
        // later ones.
        EXPECT_EQ(g2p.phonemize("dab"), std::nullopt);
        EXPECT_EQ(log.count("G2P unavailable in CI, returning nil for word: cab"), 1u);
        EXPECT_EQ(log.count("G2P unavailable in CI, returning nil for word: dab"), 1u);
        EXPECT_THROW(g2p.loadIfNeeded(), Model::G2PModelError);  // loading itself still reports it
    }
}

TEST_F(G2PModel, PredictionFailures) {
    Environment ci("CI", "1");  // prediction errors surface whatever CI says
    {
        encoderAnswers_ = false;
        auto g2p = model();
        EXPECT_EQ(failure(g2p, "a"), Kind::encoderPredictionFailed);
        // Put back so that the cases below get past the encoder and reach the decoder.
        encoderAnswers_ = true;
    }
    const std::function<platform::FeatureMap(std::int64_t)> answers[] = {
        [](std::int64_t) { return platform::FeatureMap{}; },  // no logits
        [](std::int64_t) {
            // An empty shape holds a single value and has no row or score dimension to read.
            return platform::FeatureMap{{"logits", platform::MultiArray::of<float>({}, std::vector<float>{1})}};
        },
        [](std::int64_t n) {  // fewer rows than positions
            // At the first step n is 1, so the shape is {1, 0, 3} with no values, and row n - 1 =
            // 0 does not exist.
            return platform::FeatureMap{{"logits", platform::MultiArray::of<float>({1, n - 1, 3},
                                                                                  std::vector<float>(3 * (n - 1)))}};
        },
        [](std::int64_t) -> platform::FeatureMap { throw std::runtime_error("runtime failure"); },
    };
    for (const auto& answer : answers) {
        decoderAnswer_ = answer;
        auto g2p = model();
        std::string text;
        // All four causes give the same kind and text; the message of the thrown runtime_error
        // does not show up in it.
        EXPECT_EQ(failure(g2p, "a", &text), Kind::decoderPredictionFailed);
        EXPECT_EQ(text, "G2P decoder prediction failed.");
    }
}
