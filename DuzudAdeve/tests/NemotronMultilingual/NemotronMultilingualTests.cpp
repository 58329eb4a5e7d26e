// The multilingual streaming recogniser's rules on scripted models: configuration and tokenizer, step
// tensors, the chunk pipeline with its gate and look-ahead, the decode paths, token timings, the stream
// operations, the language prompt and forced prefix, prediction options, loading and warm-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualFamily.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronVocabularyBias.h"
#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/Characters.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScopedEnv;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using Internals = StreamingNemotronMultilingualAsrManagerInternals;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
namespace fs = std::filesystem;

// The rules other than the rescue are checked without its second passes (read once per process, before
// the first recogniser); the rescue's own tests switch it on for their recogniser.
[[maybe_unused]] const bool rescueOffByDefault = setenv("DUZUDADEVE_DISABLE_BLANK_RESCUE", "1", 1) == 0;

// The encoder's width and the blank match the metadata below. The pieces take the ids 0 to 27, so
// the blank is the id right after them.
constexpr int width = 32;
constexpr int blank = 28;
constexpr int de = 24, en = 25, fr = 26, ja = 27;
// 1120 ms at 16 kHz, which the scripted encoder answers with 14 frames of 1280 samples unless its
// script says otherwise.
constexpr int chunk = 17920;
// The position is the token id, and the scripts below refer to it: 8 is hello, 9 is world. The
// pieces 20 and 21 carry no word mark, so they join what stands before them. The tags sit at 24 to
// 27.
const std::vector<std::string> pieces{
    "\u2581hallo", "\u2581welt", "\u2581guten", "\u2581tag", "\u2581wie", "\u2581geht", "\u2581es", "\u2581dir",
    "\u2581hello", "\u2581world", "\u2581good", "\u2581morning", "\u2581how", "\u2581are", "\u2581you", "\u2581the",
    "\u2581cat", "\u2581sat", "\u2581on", "\u2581mat", "s", "ing", "\u2581ja", "\u2581nein", "<de>", "<en>", "<fr>", "<ja>"};

std::string tokenizerJson() {
    std::string json = "{";
    // The pieces go in as plain UTF-8 without escaping, which works because none of them holds a
    // quote or a backslash. The loop leaves a trailing comma for the blank's entry to follow.
    for (std::size_t i = 0; i < pieces.size(); ++i) json += "\"" + std::to_string(i) + "\": \"" + pieces[i] + "\", ";
    return json + "\"28\": \"<blank>\"}";
}

// Metadata that fits the scripted models. The prompt ids all differ, so a test can tell from the
// id alone which entry was chosen. The blank comes in as text so that a test can put a number
// there that is out of range.
std::string metadataJson(const std::string& blankIdx = "28") {
    return R"({"chunk_mel_frames": 112, "vocab_size": 28, "blank_idx": )" + blankIdx + R"(, "encoder_dim": 32, "decoder_hidden": 8,
        "decoder_layers": 2, "cache_channel_shape": [1, 2, 4, 8], "cache_time_shape": [1, 2, 8, 4],
        "default_prompt_id": 101, "lang_tag_token_ids": [24, 25, 26, 27],
        "prompt_dictionary": {"auto": 101, "en": 3, "en-US": 5, "de": 7, "fr": 11, "ja": 13}})";
}

// Goes through a real file, so the tests cover the reading as well as the defaults.
NemotronMultilingualStreamingConfig configFrom(const std::string& json) {
    ScratchFolder scratch("ml-config");
    writeFile(scratch / "metadata.json", json);
    return NemotronMultilingualStreamingConfig::fromFile(scratch / "metadata.json");
}

// Reads one value of batch 0. The index is cut to the array's rank, so for a [1, bands, frames]
// array k plays no part.
float at(const MultiArray& array, std::int64_t i, std::int64_t j, std::int64_t k = 0) {
    const std::int64_t c[] = {0, i, j, k};
    return static_cast<float>(array.value(std::span<const std::int64_t>(c, array.rank())));
}

// The lit token of a step: the largest value above 0.5, else none.
int litToken(const MultiArray& step) {
    int best = -1;
    // Stops before the blank. The decoder's vector is 640 wide and the blank lights cell 28, which
    // must read as no token; the cells beyond belong to no piece.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(step.count(), blank); ++i) {
        if (step.value(i) > 0.5 && (best < 0 || step.value(i) > step.value(best))) best = static_cast<int>(i);
    }
    return best;
}

// The joint's rule: the lit token unless it was just emitted; else the blank.
int chosen(const MultiArray& step, int token) {
    // A frame with a token yields it once: on the next step it is the last token, and the blank
    // comes out and ends the frame. The same holds after a pause, so a word said twice in a row is
    // heard once.
    const int lit = litToken(step);
    return lit >= 0 && lit != token ? lit : blank;
}

// Scores with a known margin: a chosen token has 1.0 against 0.5 for the blank, and a chosen blank
// has 1.0 against 0 for the rest. Writing k last lets it override the 0.5 when k is the blank.
MultiArray logitsFor(int k) {
    std::vector<float> values(blank + 1, 0.0f);
    values[blank] = 0.5f;
    values[static_cast<std::size_t>(k)] = 1.0f;
    return MultiArray::of<float>({1, 1, 1, blank + 1}, values);
}

// Turns a state into a step counter: a cell that reads 3 has been through three steps. It works on
// a copy, so the recogniser's own array stays as it was.
MultiArray plusOne(const MultiArray& state) {
    MultiArray next = state.clone();
    for (std::int64_t i = 0; i < next.count(); ++i) next.setValue(i, next.value(i) + 1);
    return next;
}

// A model set of scripted models reading a script of tokens per encoder frame, keyed by the chunk's
// place in the stream (the cache length, which each encoder step raises by one), so the look-ahead's
// thread and the recogniser's order calls alike.
struct ScriptedSet {
    // A chunk that is not listed gives 14 silent frames, while one listed with an empty vector
    // gives an encoder output without frames.
    std::map<int, std::vector<int>> tokens;  // chunk → token per frame (-1: silence)
    // When off, the encoder leaves out encoder_proj, and a step model that needs it cannot be
    // used.
    bool projection = true;
    bool halfProjection = false;  // encoder_proj in float16
    bool batchedHalf = false;     // the batched joint's logits in float16
    // Kept by name so that tests can count a model's predictions, look at its inputs or replace
    // its responder after the set is built.
    std::map<std::string, std::shared_ptr<ScriptedModel>> models;
    // The configuration with which each model was asked for, noted by the loader.
    std::map<std::string, platform::ModelConfiguration> configurations;
    // Atomic, as are the two below, because the look-ahead calls the encoder from another thread
    // and two streams can share one set.
    std::atomic<int> encoderFailsAtChunk{-1};
    // The number of decoder steps that still succeed, counted from the creation of the set, so
    // tests add to the current decodeSteps. -1 switches the failure off.
    std::atomic<int> decodeFailsAfter{-1};
    std::atomic<int> decodeSteps{0};
    ScratchFolder folder{"ml-set"};

    // Writes the metadata and tokenizer first, then one empty bundle folder per name. The
    // responders keep a pointer to this object, so a set must stay in place and outlive the
    // recognisers using it; the tests declare it first.
    explicit ScriptedSet(std::vector<std::string> names, const std::string& metadata = metadataJson()) {
        writeFile(folder / "metadata.json", metadata);
        writeFile(folder / "tokenizer.json", tokenizerJson());
        for (const auto& name : names) add(name);
    }

    void add(const std::string& name, platform::ModelDescription description = {}) {
        // An empty folder is enough for the bundle to be found; the loader from options() then
        // answers with the scripted model of the same name and reads nothing from it.
        fs::create_directories(folder / (name + ".mlmodelc"));
        auto model = std::make_shared<ScriptedModel>(name, std::move(description));
        if (name == "encoder") model->setResponder([this](const FeatureMap& in) { return encode(in); });
        if (name == "decoder") model->setResponder([this](const FeatureMap& in) { return decodeBare(in); });
        if (name == "joint") {
            model->setResponder([](const FeatureMap& in) {
                // The bare decoder lights the cell of the token it was fed. After a blank no piece
                // is lit, the result is -1 and nothing is suppressed.
                const int token = litToken(in.at("decoder")) >= 0 ? litToken(in.at("decoder")) : -1;
                return FeatureMap{{"logits", logitsFor(chosen(in.at("encoder"), token))}};
            });
        }
        if (name == "decoder_joint" || name == "decoder_joint_argmax" || name == "decoder_joint_noencproj") {
            model->setResponder([this, name](const FeatureMap& in) { return decodeFused(name, in); });
        }
        if (name == "joint_noencproj_batched") {
            // Scores a whole window against one decoder state. Rows after the first token are
            // judged with the old last token, which is why the recogniser has to start a new
            // window behind a hit.
            model->setResponder([this](const FeatureMap& in) {
                const auto& window = in.at("encoder_proj");
                const std::int64_t k = window.shape()[1];
                const int token = litToken(in.at("decoder"));
                // The logits are [1, K, 1, 29]; row i begins at i * 29 in the flat index used
                // below.
                MultiArray logits({1, k, 1, blank + 1}, batchedHalf ? ArrayDataType::float16 : ArrayDataType::float32);
                for (std::int64_t i = 0; i < k; ++i) {
                    MultiArray row({1, 1, 640}, ArrayDataType::float32);
                    // Copies the 28 cells that can belong to a piece, as litToken looks at no
                    // others.
                    for (std::int64_t c = 0; c < blank; ++c) {
                        const std::int64_t at[] = {0, i, c};
                        row.setValue(c, window.value(at));
                    }
                    const auto scores = logitsFor(chosen(row, token));
                    for (std::int64_t v = 0; v <= blank; ++v) logits.setValue(i * (blank + 1) + v, scores.value(v));
                }
                return FeatureMap{{"logits", logits}};
            });
        }
        models[name] = model;
    }

    void step() {
        // Counts before it compares: with decodeFailsAfter at 15 the fifteenth step still succeeds
        // and the sixteenth throws.
        const int steps = ++decodeSteps;
        if (decodeFailsAfter >= 0 && steps > decodeFailsAfter) throw std::runtime_error("decoder broke");
    }

    FeatureMap encode(const FeatureMap& in) {
        // A fresh stream has a cache length of 1, so its first chunk reads index 0. Warm-up starts
        // from the same value and therefore also reads the script of chunk 0.
        const int index = static_cast<int>(in.at("cache_len").value(std::int64_t{0})) - 1;
        // Throws before an output exists, so the caches of this step never reach the recogniser.
        if (index == encoderFailsAtChunk) throw std::runtime_error("encoder broke");
        const auto found = tokens.find(index);
        const std::vector<int> frames = found != tokens.end() ? found->second : std::vector<int>(14, -1);
        const auto t = static_cast<std::int64_t>(frames.size());
        // The two outputs are laid out differently: the encoding is [1, 32, T] with the frame
        // last, the projection [1, T, 640] with the frame in the middle. Both light the token's
        // cell and leave a silent frame at zero.
        MultiArray encoded({1, width, t}, ArrayDataType::float32);
        MultiArray projected({1, t, 640}, ArrayDataType::float32);
        for (std::int64_t f = 0; f < t; ++f) {
            if (frames[f] < 0) continue;
            const std::int64_t e[] = {0, frames[f], f};
            encoded.setValue(e, 1.0);
            const std::int64_t p[] = {0, f, frames[f]};
            projected.setValue(p, 1.0);
        }
        MultiArray time = in.at("cache_time").clone();
        // Adds the prompt id to each cell, so the time cache ends up as the sum of the prompts
        // used. Three steps with German, id 7, leave 21.
        for (std::int64_t i = 0; i < time.count(); ++i) time.setValue(i, time.value(i) + in.at("prompt_id").value(std::int64_t{0}));
        // The remaining caches count steps. The raised length is what makes the next call read the
        // next chunk of the script.
        FeatureMap out{{"encoded", encoded},
                       {"cache_channel_out", plusOne(in.at("cache_channel"))},
                       {"cache_time_out", time},
                       {"cache_len_out", plusOne(in.at("cache_len"))}};
        if (projection && halfProjection) {
            // The same values in half precision. They are zeros and ones, which float16 holds
            // exactly, so the results must not differ.
            MultiArray half({1, t, 640}, ArrayDataType::float16);
            for (std::int64_t i = 0; i < half.count(); ++i) half.setValue(i, projected.value(i));
            out.emplace("encoder_proj", half);
        } else if (projection) {
            out.emplace("encoder_proj", projected);
        }
        return out;
    }

    // One step of the bare decoder: its output marks the token it was given, and the joint reads
    // that as the last token. The two state arrays each go up by one.
    FeatureMap decodeBare(const FeatureMap& in) {
        step();
        MultiArray out({1, 640, 1}, ArrayDataType::float32);
        out.setValue(in.at("token").value(std::int64_t{0}), 1.0);
        return {{"decoder_out", out}, {"h_out", plusOne(in.at("h_in"))}, {"c_out", plusOne(in.at("c_in"))}};
    }

    FeatureMap decodeFused(const std::string& name, const FeatureMap& in) {
        step();
        const int token = static_cast<int>(in.at("token").value(std::int64_t{0}));
        // The model named noencproj reads the projected frame, the other two the encoder's own
        // frame. Both light the same cells, so the paths must agree on the text.
        const int k = chosen(in.at(name == "decoder_joint_noencproj" ? "encoder_proj" : "encoder"), token);
        FeatureMap out{{"h_out", plusOne(in.at("h_in"))}, {"c_out", plusOne(in.at("c_in"))}};
        // This model gives the chosen id alone. Without scores there is nothing a vocabulary bonus
        // could be added to.
        if (name == "decoder_joint_argmax") {
            out.emplace("token_id", MultiArray::of<std::int32_t>({1}, {k}));
        } else {
            out.emplace("logits", logitsFor(k));
        }
        return out;
    }

    // Options whose loader hands out the scripted models by the bundle's name, "encoder.mlmodelc"
    // giving "encoder". The log is written through the pointer, so it has to outlive the
    // recogniser.
    NemotronMultilingualStreamOptions options(std::vector<std::pair<AppLogger::Level, std::string>>* log = nullptr) {
        NemotronMultilingualStreamOptions options;
        options.loader = [this](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
            configurations[bundle.stem().string()] = configuration;
            return std::static_pointer_cast<platform::NeuralModel>(models.at(bundle.stem().string()));
        };
        if (log) options.logSink = [log](AppLogger::Level level, std::string_view line) { log->emplace_back(level, std::string(line)); };
        return options;
    }
};

// Compares whole lines; the level counts only when one is given.
bool logged(const std::vector<std::pair<AppLogger::Level, std::string>>& log, const std::string& line,
            std::optional<AppLogger::Level> level = std::nullopt) {
    return std::any_of(log.begin(), log.end(), [&](const auto& entry) {
        return entry.second == line && (!level || entry.first == *level);
    });
}

// A constant 0.1 has an RMS of 0.1, above the thresholds that the gate and the rescue are given
// here.
std::vector<float> loud(std::size_t n = chunk) { return std::vector<float>(n, 0.1f); }

std::string runningText(StreamingNemotronMultilingualAsrManager& manager) { return manager.getPartialTranscript(); }

TEST(NemotronMultilingualStreamingConfig, ReadsMetadataWithItsDefaults) {
    const NemotronMultilingualStreamingConfig defaults = configFrom("{}");
    EXPECT_EQ(defaults.chunkSamples(), 17920);
    EXPECT_EQ(defaults.blankIdx, 13087);
    EXPECT_EQ(defaults.promptDictionary, (std::map<std::string, std::int64_t>{{"auto", 101}}));

    // 56 mel frames of 10 ms are 560 ms. The encoder sees 9 cached frames in front of them, 65 in
    // total, and at 160 samples a frame the chunk has 8960 samples.
    const auto half = configFrom(R"({"chunk_mel_frames": 56})");
    EXPECT_EQ(half.chunkMs, 560);
    EXPECT_EQ(half.totalMelFrames, 65);
    EXPECT_EQ(half.chunkSamples(), 8960);
    // A cache length given on its own leaves the total at 65; it does not become 61.
    EXPECT_EQ(configFrom(R"({"chunk_mel_frames": 56, "pre_encode_cache": 5})").totalMelFrames, 65);
    // With no blank given, it takes the id right after the vocabulary.
    EXPECT_EQ(configFrom(R"({"vocab_size": 1025})").blankIdx, 1025);
    EXPECT_EQ(configFrom(R"({"chunk_mel_frames": "112"})").chunkMelFrames, 112);
    EXPECT_EQ(configFrom(R"({"lang_tag_token_ids": [5, 5, 7]})").langTagTokenIds, (std::set<std::int64_t>{5, 7}));
    // The entry whose id is written as text is dropped and the other one kept.
    EXPECT_EQ(configFrom(R"({"prompt_dictionary": {"en": 3, "de": "7"}})").promptDictionary.size(), 1u);
    try {
        configFrom("[1, 2]");
        FAIL() << "an array root was read";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Invalid multilingual metadata.json format");
    }
    // A number this large would overflow when multiplied up to samples, so the reading itself
    // refuses it.
    EXPECT_THROW(configFrom(R"({"chunk_mel_frames": 9223372036854775807})"), ASRError);
}

// Values that can be read but not used. The first three lie outside 32 bits: 4294967296 is 2^32,
// -2147483649 is one below the smallest value, and 3000000000 is above 2147483647. A total of 4
// cannot hold 9 cached frames.
TEST(NemotronMultilingualStreamingConfig, RefusesValuesNoStreamCanRunWith) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"blank_idx": 4294967296})", "blank_idx"},
        {R"({"default_prompt_id": -2147483649})", "default_prompt_id"},
        {R"({"prompt_dictionary": {"de": 3000000000}})", "prompt_dictionary"},
        {R"({"chunk_mel_frames": 0})", "chunk_mel_frames"},
        {R"({"total_mel_frames": 4, "pre_encode_cache": 9})", "total_mel_frames"},
    };
    for (const auto& [json, key] : cases) {
        try {
            configFrom(json).validate();
            ADD_FAILURE() << json << " passed";
        } catch (const ASRError& error) {
            // The message must name the offending key, so that whoever wrote the metadata can find
            // it.
            EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
        }
    }
    EXPECT_NO_THROW(configFrom("{}").validate());
}

// Tried in turn: the code itself, regardless of case and with an underscore read as a hyphen, then
// its language part. So en-GB finds "en" and zh-Hant-TW finds "zh". The rest gets 101, the default
// id, as this dictionary has no "auto".
TEST(NemotronMultilingualStreamingConfig, FindsThePromptOfALanguageCode) {
    NemotronMultilingualStreamingConfig config;
    config.promptDictionary = {{"en-US", 5}, {"en", 3}, {"zh", 9}};
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases{
        {"en-US", 5}, {"en_US", 5}, {"EN-us", 5}, {"en-GB", 3}, {"en", 3}, {"fr", 101},
        {std::nullopt, 101}, {"", 101}, {"zh-Hant-TW", 9}, {"-", 101}};
    for (const auto& [code, id] : cases) EXPECT_EQ(config.promptId(code), id) << code.value_or("(none)");
}

TEST(NemotronMultilingualTokenizer, TakesTagsOutOfTheTextAndNamesTheLanguage) {
    ScratchFolder scratch("ml-tokenizer");
    writeFile(scratch / "tokenizer.json",
              R"({"0": "<de>", "1": "<en>", "2": "\u2581Hallo", "3": "\u2581Welt", "4": "a", "5": "\u2581\u2581b",
                  "6": "<>", "7": "<fr>", "8": "<x>", "9": "<es>", "10": "<es>"})");
    // The tag ids are passed in separately from the pieces. 99 is among them but has no piece, and
    // 8 looks like a tag but is not among them.
    const NemotronMultilingualTokenizer tokenizer(scratch / "tokenizer.json", {0, 1, 6, 7, 99});
    struct Case {
        std::vector<std::int64_t> ids;
        std::string text;
        std::optional<std::string> language;
    };
    // The first tag names the language and later ones are just removed. A tag without a piece is
    // passed over, an empty pair of brackets gives an empty language, and an unlisted "<x>" stays
    // in the text. The two word marks of piece 5 come out as one space.
    const std::vector<Case> cases{{{0, 2, 3}, "Hallo Welt", "de"},
                                  {{0, 1, 2}, "Hallo", "de"},
                                  {{99, 7}, "", "fr"},
                                  {{6}, "", ""},
                                  {{4, 5}, "a b", std::nullopt},
                                  {{}, "", std::nullopt},
                                  {{8, 2}, "<x> Hallo", std::nullopt}};
    for (const auto& c : cases) {
        const auto decoded = tokenizer.decode(c.ids);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.detectedLanguage, c.language);
    }
    EXPECT_EQ(tokenizer.langTagTokenId("fr"), 7);
    EXPECT_EQ(tokenizer.langTagTokenId("es"), std::nullopt);  // the piece exists, but not among the tags
    // The brackets are taken off as a pair; text with one of them stays as it is.
    EXPECT_EQ(NemotronMultilingualTokenizer::stripAngleBrackets("<de>"), "de");
    EXPECT_EQ(NemotronMultilingualTokenizer::stripAngleBrackets("de>"), "de>");
}

// Each value names its own place: band 5, frame 9 on a base of 1 is 5010. A wrong row, column or
// source array therefore shows in the number, and floats hold these values exactly.
MultiArray ramp(std::int64_t bands, std::int64_t frames, float base) {
    MultiArray mel({1, bands, frames}, ArrayDataType::float32);
    for (std::int64_t b = 0; b < bands; ++b) {
        for (std::int64_t f = 0; f < frames; ++f) {
            const std::int64_t c[] = {0, b, f};
            mel.setValue(c, base + static_cast<double>(b * 1000 + f));
        }
    }
    return mel;
}

// The same values in a transposed layout: [1, frames, bands] viewed as [1, bands, frames].
MultiArray strided(const MultiArray& mel) {
    const auto bands = mel.shape()[1];
    const auto frames = mel.shape()[2];
    auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(bands * frames));
    for (std::int64_t b = 0; b < bands; ++b) {
        for (std::int64_t f = 0; f < frames; ++f) (*storage)[f * bands + b] = at(mel, b, f);
    }
    // The strides say that one band further is the next float and one frame further is a whole row
    // of bands. The shared storage goes along, so the view's memory lasts beyond this function.
    MultiArray view = MultiArray::wrap(storage->data(), storage->size() * sizeof(float), {1, bands, frames},
                                       ArrayDataType::float32, {bands * frames, 1, bands}, storage);
    return view;
}

TEST(MultilingualMelCache, BuildsTheEncoderInputFromTheCacheAndTheChunk) {
    // Without a cache the 9 columns in front are zero and the chunk begins at column 9. Column 120
    // then holds frame 111, the last of the 112.
    const auto first = Internals::prependMelCachePure(std::nullopt, ramp(128, 112, 1), 121, 128, 9);
    EXPECT_EQ(first.shape(), (std::vector<std::int64_t>{1, 128, 121}));
    EXPECT_EQ(at(first, 5, 8), 0.0f);
    EXPECT_EQ(at(first, 5, 9), 1 + 5000.0f);
    EXPECT_EQ(at(first, 127, 120), 1 + 127111.0f);

    // The cache is the end of the chunk, frames 103 to 111, so its column 0 holds frame 103.
    const auto cache = Internals::extractMelCachePure(ramp(128, 112, 1), 128, 9);
    EXPECT_EQ(cache.shape(), (std::vector<std::int64_t>{1, 128, 9}));
    EXPECT_EQ(at(cache, 3, 0), 1 + 3103.0f);
    // Column 8 is the last cached frame, 111, and the chunk follows at column 9. Of its 113
    // frames, 121 - 9 = 112 fit.
    const auto second = Internals::prependMelCachePure(cache, ramp(128, 113, 7), 121, 128, 9);
    EXPECT_EQ(at(second, 3, 8), 1 + 3111.0f);
    EXPECT_EQ(at(second, 3, 120), 7 + 3111.0f);  // frame 112 of a 113-frame chunk is not used

    // 100 frames fill the columns 9 to 108, and the rest of the fixed width stays zero.
    const auto shortChunk = Internals::prependMelCachePure(cache, ramp(128, 100, 7), 121, 128, 9);
    EXPECT_EQ(at(shortChunk, 0, 108), 7 + 99.0f);
    EXPECT_EQ(at(shortChunk, 0, 109), 0.0f);

    // A chunk with fewer frames than the cache wants gives a narrower cache. It is laid at the
    // front, columns 0 to 4, and the columns up to 8 stay zero while the chunk still begins at 9.
    const auto shortCache = Internals::extractMelCachePure(ramp(128, 5, 2), 128, 9);
    EXPECT_EQ(shortCache.shape(), (std::vector<std::int64_t>{1, 128, 5}));
    const auto afterShort = Internals::prependMelCachePure(shortCache, ramp(128, 112, 7), 121, 128, 9);
    EXPECT_EQ(at(afterShort, 1, 4), 2 + 1004.0f);
    EXPECT_EQ(at(afterShort, 1, 5), 0.0f);

    // A strided source gives what its contiguous copy gives.
    const auto mel = ramp(128, 112, 3);
    const auto viaView = Internals::prependMelCachePure(strided(cache), strided(mel), 121, 128, 9);
    const auto viaCopy = Internals::prependMelCachePure(cache, mel, 121, 128, 9);
    // Compares the raw memory of the two results, so the output must be contiguous whatever the
    // layout of its sources.
    EXPECT_TRUE(std::equal(viaView.dataPointer<float>(), viaView.dataPointer<float>() + viaView.count(),
                           viaCopy.dataPointer<float>()));
    const auto cacheView = Internals::extractMelCachePure(strided(mel), 128, 9);
    const auto cacheCopy = Internals::extractMelCachePure(mel, 128, 9);
    EXPECT_TRUE(std::equal(cacheView.dataPointer<float>(), cacheView.dataPointer<float>() + cacheView.count(),
                           cacheCopy.dataPointer<float>()));
}

TEST(MultilingualMelCache, StepTensorsCopyOneFrameAndNeverMoreThanTheyHold) {
    const auto encoded = ramp(6, 4, 0);  // [1, D = 6, T = 4]
    // Takes one column: frame 3 of all six channels, so cell 5 is 5 * 1000 + 3.
    const auto step = Internals::extractEncoderStep(encoded, 3);
    EXPECT_EQ(step.shape(), (std::vector<std::int64_t>{1, 6, 1}));
    EXPECT_EQ(step.value(std::int64_t{5}), 5003.0);
    // A destination with 4 cells for 6 channels gets the first four, and nothing is written past
    // its end.
    MultiArray small({1, 4, 1}, ArrayDataType::float32);
    Internals::fillEncoderStep(small, encoded, 2);
    EXPECT_EQ(small.value(std::int64_t{3}), 3002.0);

    const auto projection = strided(ramp(4, 6, 0));  // [1, T = 4, H = 6], frame-major in memory
    // The projection keeps its frames in the middle dimension, so here a row is taken: row 1, cell
    // 2 is 1002.
    const auto projected = Internals::extractEncoderProjStep(projection, 1);
    EXPECT_EQ(projected.shape(), (std::vector<std::int64_t>{1, 1, 6}));
    EXPECT_EQ(projected.value(std::int64_t{2}), 1002.0);
    // Of the three time steps the first is kept, so the last cell is 4000 and not 4001 or 4002.
    const auto slice = Internals::sliceDecoderOutput(ramp(5, 3, 0));
    EXPECT_EQ(slice.shape(), (std::vector<std::int64_t>{1, 5, 1}));
    EXPECT_EQ(slice.value(std::int64_t{4}), 4000.0);
}

TEST(MultilingualChunkPipeline, ReadsTheGateAndSwitchesFromTheEnvironment) {
    // A threshold counts when it lies strictly between 0 and 1. Everything else, text included,
    // comes out as 0, and that means no gate.
    for (const auto& [value, threshold] : std::vector<std::pair<const char*, float>>{
             {nullptr, 0}, {"1", 0}, {"0", 0}, {"-0.5", 0}, {"abc", 0}, {"0.01", 0.01f}}) {
        EXPECT_EQ(Internals::parseVadRmsThreshold(value), threshold) << (value ? value : "(unset)");
    }
    // Whole positive numbers count, with or without a plus sign. Zero, negatives, fractions and
    // text fall back to 2.
    for (const auto& [value, chunks] : std::vector<std::pair<const char*, std::int64_t>>{
             {nullptr, 2}, {"0", 2}, {"-3", 2}, {"x", 2}, {"2.5", 2}, {"+3", 3}}) {
        EXPECT_EQ(Internals::parseVadHangoverChunks(value), chunks) << (value ? value : "(unset)");
    }
    // The switch is on by default and is turned off by "false", "no" or "0" in any case. "off" is
    // none of these and leaves it on, and so does an empty value.
    for (const auto& [value, enabled] : std::vector<std::pair<const char*, bool>>{
             {nullptr, true}, {"FALSE", false}, {"No", false}, {"0", false}, {"off", true}, {"1", true}, {"", true}}) {
        ScopedEnv env("DUZUDADEVE_ENABLE_SMART_SPECULATIVE", value);
        EXPECT_EQ(Internals::smartSpeculativeEnabled(), enabled) << (value ? value : "(unset)");
    }
}

TEST(MultilingualChunkPipeline, TheGateSkipsQuietRunsAfterTheHangover) {
    ScriptedSet set({"encoder", "decoder_joint"});
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);
    // Off by default: a silent chunk is decoded.
    {
        // The internal step functions are called with the operation lock held, as the public calls
        // would hold it. It is released before status() is asked.
        std::lock_guard operation(impl.operation);
        Internals::processChunk(impl, std::vector<float>(chunk, 0.0f), nullptr);
    }
    EXPECT_EQ(manager.status().vadSkipCount, 0);
    EXPECT_EQ(impl.vadConsecutiveLowChunks, 0);

    // Set on the recogniser directly, so the default checked above and the gate below use one
    // stream. The chunks of 0 and 0.01 lie under 0.05, the loud ones at 0.1 above it.
    impl.vadRmsThreshold = 0.05f;
    impl.vadHangoverChunks = 2;
    std::vector<std::int64_t> bases;
    for (const auto& samples : {loud(), std::vector<float>(chunk, 0.0f), std::vector<float>(chunk, 0.01f),
                                std::vector<float>(chunk, 0.0f), loud()}) {
        std::lock_guard operation(impl.operation);
        Internals::processChunk(impl, samples, nullptr);
        bases.push_back(impl.absoluteFrameBase);
    }
    // Of the three quiet chunks in a row the first is still decoded, and from the second on the
    // run has reached the hangover of 2 and is skipped.
    EXPECT_EQ(manager.status().vadSkipCount, 2);
    // A skipped chunk moves the frame base by 14 like a decoded one. Without that, words after a
    // pause would be timed too early.
    EXPECT_EQ(bases, (std::vector<std::int64_t>{28, 42, 56, 70, 84}));
    EXPECT_EQ(manager.status().processedChunks, 4);  // the first silent chunk, loud, quiet within the hangover, loud

    EXPECT_TRUE(Internals::chunkIsQuiet(impl, {}));
    // The comparison is strict: a level equal to the threshold is not quiet. The value 0.5 is
    // exact in binary, so the RMS comes out exactly equal.
    impl.vadRmsThreshold = 0.5f;  // an RMS of exactly 0.5
    const std::vector<float> atThreshold(64, 0.5f);
    EXPECT_FALSE(Internals::chunkIsQuiet(impl, atThreshold));
}

// Feeds `chunks` chunks of loud samples in one process call and returns the callbacks.
std::vector<std::string> stream(StreamingNemotronMultilingualAsrManager& manager, int chunks) {
    std::vector<std::string> partials;
    manager.setPartialCallback([&](const std::string& text) { partials.push_back(text); });
    // One call with all the audio puts the next chunk in the buffer while the current one is
    // decoded, which the look-ahead needs.
    manager.process(loud(static_cast<std::size_t>(chunks) * chunk));
    // The callback writes to the local list, so it is removed before the list is returned.
    manager.setPartialCallback({});
    return partials;
}

TEST(MultilingualChunkPipeline, TheLookAheadChangesNothingButWhenTheEncoderRuns) {
    struct Run {
        std::vector<std::string> partials;
        std::string text;
        std::vector<TokenTiming> timings;
        std::vector<float> cacheTime;
        std::int64_t cacheLen;
        std::uint64_t encNanos;
    };
    // Each run builds its own set and stream, so the script is read from chunk 0 both times. The
    // variable stays set until the run is over.
    const auto run = [](bool lookAhead) {
        std::optional<ScopedEnv> off;
        if (!lookAhead) off.emplace("DUZUDADEVE_DISABLE_TRIPLE_STAGE", "0");
        ScriptedSet set({"encoder", "decoder_joint_noencproj", "decoder", "joint"});
        // Chunk 0 has a token held over three frames, which must come out once, and one on its
        // last frame. Chunk 1 is missing and so silent. Chunk 2 starts with a token on its first
        // frame, next to the chunk border.
        set.tokens = {{0, {de, -1, 0, -1, 1, 1, 1, -1, -1, -1, -1, -1, -1, 2}}, {2, {3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, 15}},
                      {3, {16, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}}};
        StreamingNemotronMultilingualAsrManager manager(set.options());
        manager.loadModels(set.folder.path());
        manager.setLanguage("de");
        Run result;
        result.partials = stream(manager, 4);
        result.encNanos = manager.status().encNanos;
        const auto finished = manager.finishWithTokenTimings();
        result.text = finished.text;
        result.timings = finished.timings;
        const auto& impl = Internals::impl(manager);
        // The cache is copied out as numbers, because the recogniser and its arrays end with the
        // run.
        for (std::int64_t i = 0; i < impl.cacheTime->count(); ++i) result.cacheTime.push_back(static_cast<float>(impl.cacheTime->value(i)));
        result.cacheLen = static_cast<std::int64_t>(impl.cacheLen->value(std::int64_t{0}));
        return result;
    };
    const Run ahead = run(true);
    const Run inline_ = run(false);
    EXPECT_EQ(ahead.text, "hallo welt guten tag wie geht es dir the cat");
    EXPECT_EQ(ahead.partials, inline_.partials);
    EXPECT_EQ(ahead.partials.size(), 3u);  // one per chunk that produced tokens; the second had none
    EXPECT_EQ(ahead.text, inline_.text);
    ASSERT_EQ(ahead.timings.size(), inline_.timings.size());
    for (std::size_t i = 0; i < ahead.timings.size(); ++i) {
        // Equality to the last bit is asked for: the look-ahead changes where the encoder runs and
        // not what it is fed.
        EXPECT_EQ(ahead.timings[i].tokenId, inline_.timings[i].tokenId);
        EXPECT_EQ(ahead.timings[i].startTime, inline_.timings[i].startTime);
    }
    // Four chunks plus the zero-padded nothing: each encoder step added the prompt of German (7).
    EXPECT_EQ(ahead.cacheTime, inline_.cacheTime);
    EXPECT_EQ(ahead.cacheTime.front(), 4 * 7.0f);
    // The length starts at 1 and four encoder steps raise it to 5. The finish had nothing pending
    // and the warm-up's result was not kept, so neither adds to it.
    EXPECT_EQ(ahead.cacheLen, 5);
}

TEST(MultilingualChunkPipeline, APrimedCallTakesNoEncoderTimeAndFailuresKeepWhatIsDone) {
    ScriptedSet set({"encoder", "decoder_joint"});
    set.tokens = {{0, {8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}}, {1, {10, 11, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1}}};
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);
    const auto first = loud();
    const auto second = loud();
    {
        std::lock_guard operation(impl.operation);
        // The second argument is the chunk to encode ahead while the first is being decoded.
        Internals::processChunk(impl, first, &second);
        ASSERT_TRUE(impl.prefetchedEncoded);
        const auto encNanos = impl.encNanos;
        Internals::processChunk(impl, second, nullptr);
        // The second chunk's encoder output is already there, so its turn must leave the encoder's
        // time untouched.
        EXPECT_EQ(impl.encNanos, encNanos);
    }
    EXPECT_EQ(runningText(manager), "hello world good morning how are you");

    // A decoder that breaks after two steps of the next chunk: those tokens stay, the state does not move.
    set.tokens[2] = {15, 16, 17, 18, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const auto token = impl.lastToken;
    const auto h = impl.hState->value(std::int64_t{0});
    // The first step gives token 15, and the second finds it already emitted and answers blank.
    // The third, on the next frame, throws, so one word is added to the text.
    set.decodeFailsAfter = set.decodeSteps + 2;
    {
        std::lock_guard operation(impl.operation);
        EXPECT_THROW(Internals::processChunk(impl, loud(), nullptr), std::runtime_error);
    }
    // The decoder's state is put in place once a chunk is through, so after a failure the last
    // token and the state are those from before the chunk.
    EXPECT_EQ(impl.lastToken, token);
    EXPECT_EQ(impl.hState->value(std::int64_t{0}), h);
    EXPECT_EQ(runningText(manager), "hello world good morning how are you the");

    // A look-ahead that fails: the chunk it rode with is decoded and applied, nothing of it is stored.
    set.decodeFailsAfter = -1;
    set.tokens[3] = {19, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The failed chunk's encoder step had already moved the cache length, so the stream now stands
    // at chunk 3 and the one encoded ahead is 4.
    set.encoderFailsAtChunk = 4;
    const auto next = loud();
    {
        std::lock_guard operation(impl.operation);
        const auto base = impl.absoluteFrameBase;
        EXPECT_THROW(Internals::processChunk(impl, loud(), &next), std::runtime_error);
        // With no stored result a later call would encode that chunk again and not pick up half an
        // answer.
        EXPECT_FALSE(impl.prefetchedEncoded);
        EXPECT_EQ(impl.absoluteFrameBase, base);
    }
    EXPECT_EQ(runningText(manager).substr(runningText(manager).size() - 4), " mat");
}

TEST(MultilingualDecodePaths, ChoosesThePathAtEveryStepAndReportsTheLanguage) {
    struct Case {
        std::vector<std::string> models;
        bool projection;
        std::string used;
    };
    // The same four models are listed twice. With the projection the fused model decodes; without
    // it that model lacks its input and the bare pair takes over, although the fused one is
    // loaded.
    const std::vector<Case> cases{{{"encoder", "decoder_joint_noencproj", "decoder", "joint"}, true, "decoder_joint_noencproj"},
                                  {{"encoder", "decoder_joint_noencproj", "decoder", "joint"}, false, "decoder"},
                                  {{"encoder", "decoder_joint_argmax"}, true, "decoder_joint_argmax"},
                                  {{"encoder", "decoder_joint"}, true, "decoder_joint"},
                                  {{"encoder", "decoder", "joint"}, true, "decoder"}};
    for (const auto& c : cases) {
        ScriptedSet set(c.models);
        set.projection = c.projection;
        // Two tags in one chunk: both are kept out of the text and the first one gives the
        // language. The pieces 20 and 21 have no word mark, so they join to "sing".
        set.tokens = {{0, {ja, 20, -1, en, 21, -1, -1, -1, -1, -1, -1, -1, -1, -1}}};
        StreamingNemotronMultilingualAsrManager manager(set.options());
        manager.loadModels(set.folder.path());
        manager.process(loud());
        const std::string used = c.used;
        // 14 frames with four tokens take 18 steps, so a count above 14 shows that this model did
        // the decoding and was not merely warmed up.
        EXPECT_GT(set.models.at(used)->predictionCount(), 14u) << used;
        EXPECT_EQ(runningText(manager), "sing") << used;
        EXPECT_EQ(manager.status().detectedLanguage, "ja") << used;
        const auto timings = manager.getTokenTimings();
        ASSERT_EQ(timings.size(), 2u) << used;  // the tags get no timing
        EXPECT_EQ(timings[0].token, "s");
        // The token sits on frame 4 of the first chunk. The silent frame and the tag before it
        // count as time, too.
        EXPECT_DOUBLE_EQ(timings[1].startTime, 4 * 0.08);
    }
}

TEST(MultilingualDecodePaths, TenTokensAFrameAndNoPathAfterTheCachesMoved) {
    ScriptedSet set({"encoder", "decoder_joint"});
    // A joint that never answers blank: ten tokens a frame, then the next frame.
    set.models.at("decoder_joint")->setResponder([](const FeatureMap& in) {
        return FeatureMap{{"logits", logitsFor(5)}, {"h_out", plusOne(in.at("h_in"))}, {"c_out", plusOne(in.at("c_in"))}};
    });
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    {
        ScopedEnv noPrealloc("DUZUDADEVE_DISABLE_TOKEN_PREALLOC", "");
        manager.process(loud());
    }
    // 14 frames at the limit of ten tokens. Entry 10 is the first token of frame 1, which is why
    // it starts at 0.08 s.
    EXPECT_EQ(manager.getTokenTimings().size(), 140u);
    EXPECT_EQ(manager.getTokenTimings()[10].startTime, 0.08);
    // The step is fed the token emitted just before it, and that holds across the limit as well.
    EXPECT_EQ(set.models.at("decoder_joint")->recordedInputs().back().at("token").value(std::int64_t{0}), 5);

    ScriptedSet lonely({"encoder", "decoder_joint_noencproj"});
    // The one decode model needs the projection, and this encoder gives none. Loading does not
    // notice it; the first chunk does.
    lonely.projection = false;
    StreamingNemotronMultilingualAsrManager stranded(lonely.options());
    stranded.loadModels(lonely.folder.path());
    try {
        stranded.process(loud());
        FAIL() << "decoded without a path";
    } catch (const ASRError& error) {
        EXPECT_STREQ(error.what(),
                     "ASR processing failed: No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint");
    }
    // 1 at the start plus one step: the caches were moved before the missing path was found.
    EXPECT_EQ(Internals::impl(stranded).cacheLen->value(std::int64_t{0}), 2);  // the encoder step had run
}

TEST(MultilingualTokenTimings, TimesFollowTheStreamsFrames) {
    ScriptedSet set({"encoder", "decoder_joint"});
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);
    const auto tokenizer = impl.tokenizer;
    // 150 frames have gone before, so frame 3 of the current chunk is frame 153 of the stream,
    // 12.24 s in.
    impl.absoluteFrameBase = 150;
    Internals::appendTokenTiming(impl, 0, 3, *tokenizer);
    // Two tokens on one frame share their times, while the tag that follows is passed over and
    // adds no entry.
    Internals::appendTokenTiming(impl, 20, 3, *tokenizer);
    Internals::appendTokenTiming(impl, de, 3, *tokenizer);
    const auto timings = manager.getTokenTimings();
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[0].startTime, 153 * 0.08);
    EXPECT_EQ(timings[0].endTime, 153 * 0.08 + 0.08);
    EXPECT_EQ(timings[0].token, "\u2581hallo");
    EXPECT_EQ(timings[1].startTime, timings[0].startTime);
    EXPECT_EQ(timings[0].confidence, 1.0f);
    EXPECT_EQ(Internals::tokenizerPiece(de, *tokenizer), "<de>");
    EXPECT_EQ(Internals::tokenizerPiece(blank + 40, *tokenizer), std::nullopt);
}

TEST(MultilingualStreamLifecycle, BuffersChunksFinishesAndResets) {
    ScriptedSet set({"encoder", "decoder_joint"});
    set.tokens = {{0, {de, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}}, {1, {1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
                  {2, {8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}}};
    StreamingNemotronMultilingualAsrManager manager(set.options());
    // Before any load the transcript is simply empty, but audio is refused.
    EXPECT_EQ(manager.getPartialTranscript(), "");
    EXPECT_THROW(manager.process(loud()), ASRError);
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);

    // One sample short of a chunk, so nothing is decoded yet.
    EXPECT_EQ(manager.process(loud(chunk - 1)), "");
    EXPECT_EQ(manager.status().processedChunks, 0);
    // 17919 + 17920 + 8960 + 1 are 44800 samples, two and a half chunks. Two are decoded and half
    // a one stays in the buffer.
    EXPECT_EQ(manager.process(loud(chunk + chunk / 2 + 1)), "");  // 2.5 chunks buffered
    EXPECT_EQ(manager.status().processedChunks, 2);
    EXPECT_EQ(set.models.at("encoder")->predictionCount(), 3u);  // warm-up, the first chunk, its look-ahead
    // The pending audio is what lies behind the read offset. The buffer itself may still hold
    // decoded samples in front of it.
    EXPECT_EQ(impl.audioBuffer.size() - impl.audioBufferOffset, static_cast<std::size_t>(chunk / 2));
    EXPECT_EQ(runningText(manager), "hallo welt");

    manager.setAppendTerminalPunctuation(true);
    EXPECT_EQ(manager.finish(), "Hallo welt hello.");  // the rest zero-padded to a chunk
    EXPECT_TRUE(impl.audioBuffer.empty());
    auto status = manager.status();
    // The tag counts here although it is not in the text: de, hallo, welt and hello.
    EXPECT_EQ(status.lastFinishTokenCount, 4);
    EXPECT_EQ(status.lastFinishDetectedLanguage, "de");
    EXPECT_EQ(status.lastFinishProcessedChunks, 3);
    EXPECT_EQ(manager.finish(), "");  // nothing pending: no chunk
    EXPECT_EQ(manager.status().processedChunks, 3);
    EXPECT_EQ(manager.status().lastFinishTokenCount, 0);
    // An utterance without tokens sets the count to 0 but leaves the language that the stream
    // reported before.
    EXPECT_EQ(manager.status().lastFinishDetectedLanguage, "de");

    // A later utterance of the stream in another language still reports the first.
    set.tokens[3] = {en, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    manager.process(loud());
    EXPECT_EQ(manager.finish(), "World.");
    EXPECT_EQ(manager.status().lastFinishDetectedLanguage, "de");

    // reset: the stream's state goes, the statistics and settings stay.
    const auto chunks = manager.status().chunkCount;
    // 100 samples wait in the buffer, so the reset has something to throw away.
    manager.process(loud(100));
    manager.reset();
    status = manager.status();
    EXPECT_EQ(status.chunkCount, chunks);
    EXPECT_EQ(status.processedChunks, 0);
    EXPECT_EQ(status.detectedLanguage, std::nullopt);
    EXPECT_TRUE(status.appendTerminalPunctuation);
    EXPECT_TRUE(impl.audioBuffer.empty());
    EXPECT_EQ(impl.absoluteFrameBase, 0);
    // Back to the length of a fresh stream, so the next chunk would read the start of the script.
    EXPECT_EQ(impl.cacheLen->value(std::int64_t{0}), 1);
    EXPECT_EQ(impl.lastToken, blank);
    // The last finish saw the English tag and one word; the reset does not clear its figures.
    EXPECT_EQ(status.lastFinishTokenCount, 2);

    // After the cleanup the recogniser is as good as unloaded: audio is refused until models are
    // loaded again, and the same object can then go on.
    manager.cleanup();
    EXPECT_THROW(manager.process(loud()), ASRError);
    manager.loadModels(set.folder.path());
    EXPECT_NO_THROW(manager.process(loud()));
}

TEST(MultilingualStreamLifecycle, CompactsTheBufferAndFinishDecodesEveryPendingChunk) {
    ScriptedSet set({"encoder", "decoder_joint"});
    // The words alternate because the joint suppresses a token equal to the last one; the same
    // word in each chunk would be heard once.
    for (int i = 0; i < 17; ++i) set.tokens[i] = std::vector<int>{i % 2 == 0 ? 8 : 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);
    for (int i = 0; i < 17; ++i) manager.process(loud());
    // Each call brings exactly one chunk, so after the last one nothing is pending and the offset
    // is back at the front.
    EXPECT_EQ(impl.audioBufferOffset, 0u);
    EXPECT_TRUE(impl.audioBuffer.empty());
    EXPECT_EQ(manager.getTokenTimings().size(), 17u);
    std::string expected;
    for (int i = 0; i < 17; ++i) expected += i == 0 ? "hello" : i % 2 == 0 ? " hello" : " world";
    EXPECT_EQ(manager.finish(), expected);

    // Three chunks appended without a process call, then finish: all three and the rest are decoded.
    set.tokens[17] = {10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    set.tokens[18] = {11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    set.tokens[19] = {12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    set.tokens[20] = {13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // One sample over three chunks. It is enough to make a fourth, padded chunk, which brings the
    // word "are".
    const auto audio = loud(3 * chunk + 1);
    // appendAudio only stores the samples. No chunk is decoded until the finish, which has to work
    // through the whole backlog and not just its end.
    manager.appendAudio(platform::PcmBlock::mono(audio, 16000));
    EXPECT_EQ(manager.finish(), "good morning how are");
}

TEST(MultilingualStreamLifecycle, TidiesTheLastTextOfAnUtterance) {
    // The spaces around the text go, the first letter is raised beyond ASCII too, and a closing
    // mark is added unless one is there. Chinese and Japanese codes get the ideographic full stop,
    // matched on lower-case letters. Text of spaces alone is returned untouched.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases{
        {"  hallo welt ", "en", "Hallo welt."},
        {"ni hao", "zh", "Ni hao\u3002"},
        {"konnichiwa", "ja-JP", "Konnichiwa\u3002"},
        {"ni hao", "ZH", "Ni hao."},
        {"wow!", "en", "Wow!"},
        {"what\uFF1F", std::nullopt, "What\uFF1F"},
        {"and so\u2026", "fr", "And so\u2026"},
        {"   ", "en", "   "},
        {"\u00e9t\u00e9", std::nullopt, "\u00c9t\u00e9."},
    };
    for (const auto& [text, language, tidied] : cases) {
        EXPECT_EQ(Internals::tidyTerminalPunctuation(text, language), tidied) << text;
    }
}

TEST(MultilingualLanguagePrompt, SetsThePromptAndSeedsTheDecoderWithTheTag) {
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    ScriptedSet set({"encoder", "decoder", "joint", "decoder_joint_argmax"});
    StreamingNemotronMultilingualAsrManager manager(set.options(&log));
    manager.setLanguage("de");
    manager.loadModels(set.folder.path());
    EXPECT_EQ(manager.status().promptId, 101);  // loading resets the prompt
    auto& impl = Internals::impl(manager);

    // With no language the log calls it auto and the default prompt is used.
    manager.setLanguage(std::nullopt);
    EXPECT_TRUE(logged(log, "Prompt id set to 101 for language auto"));
    manager.setLanguage("en_US");
    // The code with an underscore finds the entry "en-US" with 5, and not the plain "en" with 3.
    EXPECT_EQ(manager.status().promptId, 5);
    manager.setPromptId(7);
    EXPECT_EQ(manager.status().promptId, 7);
    // An id has to fit 32 bits. The prompt set before is replaced by the next accepted one.
    EXPECT_THROW(manager.setPromptId(std::int64_t{1} << 40), ASRError);

    const auto decoderCalls = set.models.at("decoder")->predictionCount();
    // The prompt lookup accepts en_US, but the tag is looked up by the code as it stands, and
    // there is no piece "<en_US>".
    manager.setForcedPrefix(true);  // the code en_US has no tag: logged, nothing seeded
    EXPECT_TRUE(logged(log, "Forced prefix enabled"));
    EXPECT_TRUE(logged(log, "Forced prefix: no lang-tag token for en_US; skipping seed"));
    EXPECT_EQ(set.models.at("decoder")->predictionCount(), decoderCalls);
    EXPECT_EQ(impl.lastToken, blank);

    manager.setLanguage("fr");
    // Seeding runs one decoder step on the tag from an empty state, so the last token is the tag
    // and the state counts 1.
    EXPECT_EQ(impl.lastToken, fr);
    EXPECT_EQ(impl.hState->value(std::int64_t{0}), 1.0);
    EXPECT_TRUE(logged(log, "Forced prefix: seeded decoder with lang-tag token id 26 for fr"));
    EXPECT_EQ(manager.status().detectedLanguage, "fr");

    manager.reset();  // seeded again on the fresh state, the language reported before any audio
    EXPECT_EQ(impl.lastToken, fr);
    // Still 1 and not 2: the reset first empties the state and then seeds it once more.
    EXPECT_EQ(impl.hState->value(std::int64_t{0}), 1.0);
    EXPECT_EQ(manager.status().detectedLanguage, "fr");
    // The seeded tag steers the decoder without being part of the transcript.
    EXPECT_TRUE(impl.accumulatedTokenIds.empty());

    // Without the bare decoder the prefix has no effect and says nothing.
    log.clear();
    ScriptedSet fused({"encoder", "decoder_joint"});
    StreamingNemotronMultilingualAsrManager other(fused.options(&log));
    other.loadModels(fused.folder.path());
    other.setForcedPrefix(true);
    other.setLanguage("de");
    EXPECT_EQ(Internals::impl(other).lastToken, blank);
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const auto& e) { return e.second.starts_with("Forced prefix:"); }));
}

TEST(MultilingualPredictionOptions, ComputeUnitsAndBackedOutputs) {
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    const AppLogger logger = AppLogger("test").withSink(
        [&](AppLogger::Level level, std::string_view line) { log.emplace_back(level, std::string(line)); });
    platform::ModelConfiguration base;
    // Two settings that differ from their defaults, to show whether an override keeps the rest of
    // the base configuration.
    base.allowLowPrecisionAccumulationOnGPU = true;
    base.intraOpThreads = 3;
    {
        ScopedEnv env("DUZUDADEVE_ENCODER_CU", "cpu_and_ne");
        const auto chosen = Internals::computeUnitOverride("DUZUDADEVE_ENCODER_CU", base, logger);
        EXPECT_EQ(chosen.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
        // An override gives a fresh configuration with the chosen units; the flag and the thread
        // count of the base are not carried over.
        EXPECT_FALSE(chosen.allowLowPrecisionAccumulationOnGPU);
        EXPECT_EQ(chosen.intraOpThreads, 0);
        EXPECT_TRUE(logged(log, "DUZUDADEVE_ENCODER_CU=CPU_AND_NE \u2192 compute units 3 (run on the CPU)"));
    }
    // A value that is no known unit, the empty one included, gives back the base as it was, with a
    // warning.
    for (const char* value : {"GPU", ""}) {
        ScopedEnv env("DUZUDADEVE_DECODER_CU", value);
        EXPECT_EQ(Internals::computeUnitOverride("DUZUDADEVE_DECODER_CU", base, logger), base);
        EXPECT_TRUE(logged(log, "Unknown value for DUZUDADEVE_DECODER_CU: " + std::string(value) + "; ignoring",
                           AppLogger::Level::warning));
    }
    log.clear();
    // A null value takes the variable away for the scope. Unset is the ordinary case and must not
    // write a line.
    ScopedEnv unset("DUZUDADEVE_JOINT_CU", nullptr);
    EXPECT_EQ(Internals::computeUnitOverride("DUZUDADEVE_JOINT_CU", base, logger), base);
    EXPECT_TRUE(log.empty());

    platform::ModelDescription loopback;
    // None of these can be given a buffer in advance: the two states loop back into the next step,
    // and the logits have an open dimension of -1.
    loopback.outputs = {{"h_out", ArrayDataType::float32, {2, 1, 8}}, {"c_out", ArrayDataType::float32, {2, 1, 8}},
                        {"logits", ArrayDataType::float32, {1, -1, 29}}};
    const ScriptedModel onlyLoopback("decoder", loopback);
    EXPECT_FALSE(Internals::makePredictionOptions(&onlyLoopback));
    EXPECT_FALSE(Internals::makePredictionOptions(nullptr));
    platform::ModelDescription decoder = loopback;
    // A fixed shape that is not looped back, so this one output gets a buffer and the other three
    // still get none.
    decoder.outputs.push_back({"decoder_out", ArrayDataType::float32, {1, 640, 1}});
    const ScriptedModel withFixed("decoder", decoder);
    const auto options = Internals::makePredictionOptions(&withFixed);
    ASSERT_TRUE(options);
    ASSERT_EQ(options->outputBackings.size(), 1u);
    EXPECT_EQ(options->outputBackings.at("decoder_out").shape(), (std::vector<std::int64_t>{1, 640, 1}));
}


// Describes a batched joint by the shape of its encoder input, from which the recogniser reads K.
platform::ModelDescription batchedJoint(std::vector<std::int64_t> encoderProj, ArrayDataType logits = ArrayDataType::float32) {
    platform::ModelDescription description;
    description.inputs = {{"encoder_proj", ArrayDataType::float32, encoderProj},
                          {"decoder", ArrayDataType::float32, {1, 640, 1}}};
    // K is the second dimension when there is one and it is positive. Otherwise the output says
    // -1, so that a test can declare a shape from which no K can be read.
    const std::int64_t k = encoderProj.size() >= 2 && encoderProj[1] > 0 ? encoderProj[1] : -1;
    description.outputs = {{"logits", logits, {1, k, 1, 29}}};
    return description;
}

// A frame script for one chunk: silence except at the frames given, so silence(14, {{3, 8}}) says
// hello on frame 3.
std::vector<int> silence(int frames, std::map<int, int> tokens = {}) {
    std::vector<int> frameTokens(static_cast<std::size_t>(frames), -1);
    for (const auto& [frame, token] : tokens) frameTokens[static_cast<std::size_t>(frame)] = token;
    return frameTokens;
}

// A speculative set: the bare decoder, the batched joint with window K, and `drain` to drain hits on.
struct SpeculativeSet : ScriptedSet {
    SpeculativeSet(std::int64_t k, const std::string& drain = "decoder_joint", bool half = false)
        : ScriptedSet({"encoder", "decoder", drain}) {
        halfProjection = batchedHalf = half;
        // With half precision both sides change: the window handed in and the logits coming back
        // are float16.
        add("joint_noencproj_batched", batchedJoint({1, k, 640}, half ? ArrayDataType::float16 : ArrayDataType::float32));
    }
    std::size_t windows() const { return models.at("joint_noencproj_batched")->predictionCount() - 1; }  // less the warm-up
};

TEST(SpeculativeBlankDecoding, PassesOverBlankWindowsAndResumesAfterEachHit) {
    SpeculativeSet set(8);
    // Frame counts other than 14 on purpose: 20 does not divide by the window of 8, chunk 1 has no
    // frames, and chunk 2 has two hits on neighbouring frames.
    set.tokens = {{0, silence(20)}, {1, {}}, {2, silence(28, {{21, 8}, {22, 9}})}};
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);
    const auto run = [&] {
        std::lock_guard operation(impl.operation);
        Internals::processChunk(impl, loud(), nullptr);
    };
    run();  // 20 blank frames: windows of 8, 8 and 4, the tail's zero rows never scored
    EXPECT_EQ(set.windows(), 3u);
    auto status = manager.status();
    EXPECT_EQ(status.specWindowsTotal, 3);
    EXPECT_EQ(status.specWindowsAllBlank, 3);
    EXPECT_EQ(set.models.at("decoder_joint")->predictionCount(), 1u);  // its warm-up only
    const auto tail = set.models.at("joint_noencproj_batched")->recordedInputs().back().at("encoder_proj");
    // The last window has 4 frames but keeps the full width of 8, since the model's shape is
    // fixed.
    EXPECT_EQ(tail.shape(), (std::vector<std::int64_t>{1, 8, 640}));
    EXPECT_EQ(impl.absoluteFrameBase, 20);

    run();  // no frames: nothing is called
    EXPECT_EQ(set.windows(), 3u);
    EXPECT_EQ(manager.status().specWindowsTotal, 3);

    run();  // hits at frame 21 (row 5 of the window at 16) and 22 (row 0 of the next window)
    status = manager.status();
    // Five more windows over 28 frames: from 0, from 8, from 16 with the hit at 21, from 22 with a
    // hit at once, and from 23 to the end.
    EXPECT_EQ(status.specWindowsTotal, 8);
    EXPECT_EQ(status.specWindowsHitNonBlank, 2);
    // Three of them are blank, those from 0, 8 and 23, on top of the three from the first chunk.
    EXPECT_EQ(status.specWindowsAllBlank, 6);
    const auto timings = manager.getTokenTimings();
    ASSERT_EQ(timings.size(), 2u);
    // The base is 20 and not 14, since it grows by the frames the encoder really gave. Frame 21 of
    // this chunk is therefore frame 41 of the stream.
    EXPECT_DOUBLE_EQ(timings[0].startTime, (20 + 21) * 0.08);
    EXPECT_DOUBLE_EQ(timings[1].startTime, (20 + 22) * 0.08);
    EXPECT_EQ(runningText(manager), "hello world");
    EXPECT_EQ(impl.lastToken, 9);

    impl.jointNoEncProjBatchedK = 4;  // a new K makes a new window buffer
    set.tokens[3] = silence(6);
    EXPECT_THROW(run(), std::exception);  // the scripted joint declares K = 8
    // The buffer had been made with the new size before the model refused it.
    EXPECT_EQ(impl.encProjBatchReusable->shape()[1], 4);
}

TEST(SpeculativeBlankDecoding, DrainsAHitFrameAndReportsItsLanguage) {
    SpeculativeSet set(4);
    // The first hit is the tag. It sets the language and becomes the last token, but adds neither
    // text nor a timing. The last hit lies on the final frame, where no window follows.
    set.tokens = {{0, silence(14, {{2, de}, {5, 0}, {13, 1}})}};
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    manager.process(loud());
    EXPECT_EQ(runningText(manager), "hallo welt");
    EXPECT_EQ(manager.status().detectedLanguage, "de");
    EXPECT_EQ(manager.getTokenTimings().size(), 2u);  // the tag gets none
    EXPECT_EQ(manager.getTokenTimings().back().startTime, 13 * 0.08);

    // A drain that never answers blank: nine more tokens on the hit frame, then on.
    SpeculativeSet endless(4);
    endless.tokens = {{0, silence(14, {{13, 8}})}};
    endless.models.at("decoder_joint")->setResponder([](const FeatureMap& in) {
        return FeatureMap{{"logits", logitsFor(5)}, {"h_out", plusOne(in.at("h_in"))}, {"c_out", plusOne(in.at("c_in"))}};
    });
    StreamingNemotronMultilingualAsrManager draining(endless.options());
    draining.loadModels(endless.folder.path());
    draining.process(loud());
    const auto timings = draining.getTokenTimings();
    // The hit itself and nine drained tokens make ten, the same limit per frame as in the frame
    // loop, and they share the time of frame 13.
    ASSERT_EQ(timings.size(), 10u);
    EXPECT_EQ(timings.front().tokenId, 8);
    EXPECT_EQ(timings.back().tokenId, 5);
    EXPECT_EQ(timings.back().startTime, 13 * 0.08);
}

TEST(SpeculativeBlankDecoding, GivesWhatTheFrameLoopGivesInFewerCalls) {
    struct Result {
        std::string text;
        std::vector<double> starts;
        std::size_t calls = 0;
    };
    const auto run = [](bool speculative, bool half) {
        std::optional<ScopedEnv> off;
        if (!speculative) off.emplace("DUZUDADEVE_ENABLE_SMART_SPECULATIVE", "no");
        // The hits are drained on the model that reads the projection, the same one the frame loop
        // steps with when the windows are off.
        SpeculativeSet set(8, "decoder_joint_noencproj", half);
        set.tokens = {{0, silence(14, {{1, en}, {4, 8}, {5, 9}, {12, 10}})}, {1, silence(14)},
                      {2, silence(14, {{0, 11}, {7, 12}, {8, 12}, {13, 13}})}};
        StreamingNemotronMultilingualAsrManager manager(set.options());
        manager.loadModels(set.folder.path());
        manager.process(loud(3 * chunk));
        Result result;
        const auto finished = manager.finishWithTokenTimings();
        result.text = finished.text;
        for (const auto& timing : finished.timings) result.starts.push_back(timing.startTime);
        for (const auto& [name, model] : set.models) {
            // Decoder, drain model and joint are counted together. The frame loop needs 3 * 14 + 7
            // = 49 steps; ten windows at two calls and seven drains need 27. Warm-up calls come on
            // top in both runs.
            if (name != "encoder") result.calls += model->predictionCount();
        }
        return result;
    };
    const Result frameLoop = run(false, false);
    EXPECT_EQ(frameLoop.text, "hello world good morning how are");
    // Once in full and once in half precision, both against the same frame loop.
    for (const bool half : {false, true}) {
        const Result speculative = run(true, half);
        EXPECT_EQ(speculative.text, frameLoop.text) << half;
        EXPECT_EQ(speculative.starts, frameLoop.starts) << half;
        EXPECT_LT(speculative.calls, frameLoop.calls) << half;
    }
}

TEST(SpeculativeBlankDecoding, IsNotTakenWhereItCannotRun) {
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    ScriptedSet narrow({"encoder", "decoder", "decoder_joint"});
    // The joint declares a width of 320. The mismatch is found while loading and the joint is then
    // left out, so the chunk below decodes frame by frame.
    narrow.add("joint_noencproj_batched", batchedJoint({1, 8, 320}));
    narrow.tokens = {{0, silence(14, {{3, 8}})}};
    StreamingNemotronMultilingualAsrManager manager(narrow.options(&log));
    manager.loadModels(narrow.folder.path());
    EXPECT_TRUE(logged(log, "joint_noencproj_batched takes encoder_proj 320 wide, the speculative window 640: decoding "
                            "frame by frame", AppLogger::Level::warning));
    manager.process(loud());
    EXPECT_EQ(runningText(manager), "hello");
    EXPECT_EQ(manager.status().specWindowsTotal, 0);

    // The batched joint and the bare decoder alone cannot drain a hit: the frame loop finds no path.
    ScriptedSet undrainable({"encoder", "decoder"});
    // After a hit the frame has to be stepped until it answers blank, and that takes a fused model
    // or the bare pair. A decoder without its joint is neither.
    undrainable.add("joint_noencproj_batched", batchedJoint({1, 8, 640}));
    StreamingNemotronMultilingualAsrManager stranded(undrainable.options());
    stranded.loadModels(undrainable.folder.path());
    EXPECT_THROW(stranded.process(loud()), ASRError);
    EXPECT_EQ(stranded.status().specWindowsTotal, 0);
}

TEST(SharedNemotronMultilingualModels, PreloadsAFolderOnceAndRefusesSetsWithoutADecodePath) {
    struct Case {
        std::vector<std::string> models;
        std::string outcome;  // a log line, or the start of the error
        std::vector<std::string> loaded;
    };
    // When several decode models are there one is chosen, so decoder_joint stays unloaded beside
    // the arg-max model. A decoder without a joint is no path, and a batched joint also needs the
    // bare pair.
    const std::vector<Case> cases{
        {{"encoder", "decoder_joint"}, "Lean B1 ship: bare decoder/joint omitted; using fused decode path only.", {"decoder_joint"}},
        {{"encoder", "decoder_joint_argmax", "decoder_joint"}, "Loaded shared decoder_joint_argmax.mlmodelc", {"decoder_joint_argmax"}},
        {{"encoder", "decoder", "joint"}, "Shared models preload complete \u2014 ready for N consumers", {"decoder", "joint"}},
        {{"encoder", "decoder"}, "ASR processing failed: No decode path in ", {"decoder"}},
        {{"encoder", "decoder_joint", "joint_noencproj_batched"},
         "ASR processing failed: Smart-spec asset joint_noencproj_batched present but bare decoder/joint missing",
         {"decoder_joint"}},
        {{"encoder", "joint_noencproj_batched"}, "ASR processing failed: No decode path in ", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<AppLogger::Level, std::string>> log;
        ScriptedSet set(c.models);
        std::vector<std::string> loaded;
        const auto options = set.options(&log);
        // Wraps the set's loader to note what is loaded and in which order. The encoder is left
        // out of the list as it belongs to each case.
        const NemotronMultilingualModels::ModelLoader loader = [&](const fs::path& bundle, const platform::ModelConfiguration& units) {
            if (bundle.stem() != "encoder") loaded.push_back(bundle.stem().string());
            return options.loader(bundle, units);
        };
        try {
            // A case either gets through and must have logged its outcome, or throws with a
            // message that starts with it; the two branches check one or the other.
            const auto shared = NemotronMultilingualVariants::preloadShared(set.folder.path(), std::nullopt, options.logSink, loader);
            EXPECT_TRUE(logged(log, c.outcome)) << c.outcome;
            EXPECT_EQ(shared.mlConfiguration.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
            EXPECT_FALSE(shared.encoderIsStateful);
        } catch (const ASRError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(c.outcome)) << error.what();
        }
        // Loading of the batched joint is not compared, so its name is taken out first.
        std::erase(loaded, "joint_noencproj_batched");
        // Checked for the refused folders as well: it shows which models had been loaded by the
        // time of the refusal.
        EXPECT_EQ(loaded, c.loaded) << c.outcome;
    }
    // The batched joint's override is evaluated without a batched joint too.
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    ScriptedSet lean({"encoder", "decoder_joint"});
    ScopedEnv units("DUZUDADEVE_JOINT_BATCHED_CU", "ALL");
    const auto options = lean.options(&log);
    NemotronMultilingualVariants::preloadShared(lean.folder.path(), std::nullopt, options.logSink, options.loader);
    EXPECT_TRUE(logged(log, "DUZUDADEVE_JOINT_BATCHED_CU=ALL \u2192 compute units 2 (run on the CPU)"));
}

TEST(SharedNemotronMultilingualModels, ConsumersDecodeTheirOwnStreamsAtOnce) {
    SpeculativeSet set(4, "decoder_joint_noencproj");
    // A preload with a batched joint asks for both bare models, and the base set comes with the
    // decoder alone.
    set.add("joint", {});
    const auto options = set.options();
    const auto shared = NemotronMultilingualVariants::preloadShared(set.folder.path(), std::nullopt, {}, options.loader);
    StreamingNemotronMultilingualAsrManager first, second;
    first.setLanguage("de");
    first.loadFromShared(shared);
    second.loadFromShared(shared);
    EXPECT_EQ(first.status().promptId, 101);  // the language set before is replaced by the default prompt
    EXPECT_EQ(Internals::impl(first).jointNoEncProjBatchedK, 4);
    // The encoder is one object for both streams, while the buffers written at each step are their
    // own. Two threads would otherwise overwrite each other's tokens.
    EXPECT_EQ(Internals::impl(first).models.encoder, Internals::impl(second).models.encoder);
    EXPECT_NE(&*Internals::impl(first).tokenInputBuf, &*Internals::impl(second).tokenInputBuf);
    // The scripted encoder reads its script by the stream's own chunk count: both streams see the same
    // script, so two streams of different lengths must each give their own text.
    set.tokens = {{0, silence(14, {{2, 8}, {6, 9}})}, {1, silence(14, {{3, 10}})}, {2, silence(14, {{1, 11}})}};
    std::string firstText, secondText;
    std::thread other([&] {
        second.process(loud(3 * chunk));
        secondText = second.finish();
    });
    first.process(loud(chunk));
    firstText = first.finish();
    // The second text is written on the other thread and is read after this join.
    other.join();
    EXPECT_EQ(firstText, "hello world");
    EXPECT_EQ(secondText, "hello world good morning");
}

TEST(MultilingualModelLoading, ChoosesAmongTheFusedModelsAndReportsTheSpeculativePath) {
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    ScriptedSet all({"encoder", "decoder", "joint", "decoder_joint_argmax", "decoder_joint_noencproj", "decoder_joint"});
    all.add("joint_noencproj_batched", batchedJoint({1, 4, 640}));
    StreamingNemotronMultilingualAsrManager manager(all.options(&log));
    {
        // Both variables hold during the load. The second is unset so that the log compared below
        // does not depend on the environment.
        ScopedEnv cu("DUZUDADEVE_DECODERJOINT_CU", "CPU");
        ScopedEnv smart("DUZUDADEVE_ENABLE_SMART_SPECULATIVE", nullptr);
        manager.loadModels(all.folder.path());
    }
    auto& impl = Internals::impl(manager);
    // With all three fused models in the folder the arg-max one is taken, and the other two are
    // not loaded at all.
    EXPECT_TRUE(impl.models.decoderJointArgmax);
    EXPECT_FALSE(impl.models.decoderJointNoEncProj);
    EXPECT_FALSE(impl.models.decoderJoint);
    EXPECT_EQ(impl.jointNoEncProjBatchedK, 4);
    // The override reached the decode model and left the encoder at the recogniser's common
    // configuration.
    EXPECT_EQ(all.configurations.at("decoder_joint_argmax").computeUnits, platform::ComputeUnits::cpuOnly);
    EXPECT_EQ(all.configurations.at("encoder"), impl.mlConfiguration);
    std::vector<std::string> lines;
    for (const auto& [level, line] : log) {
        // Lines about overrides are dropped, and the loading line is cut before the folder, whose
        // name differs from run to run.
        if (line.starts_with("DUZUDADEVE_")) continue;
        lines.push_back(line.starts_with("Loading") ? line.substr(0, line.find(" from ")) : line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Loading Nemotron multilingual models",
                         "Loaded multilingual config: 1120ms chunks, vocab=28, 128 prompts, default=101",
                         "Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path",
                         "Loaded joint_noencproj_batched \u2014 smart speculative-blank path available",
                         "Smart-spec K = 4 (from joint_noencproj_batched encoder_proj input shape)",
                         "Smart-spec: enabled (default-on; assets present; K=4)",
                         "Model warm-up complete",
                         "Nemotron multilingual models loaded successfully (1120ms chunks)."}));
    // Warm-up: the encoder, the triple-fused model and the batched joint, once each.
    EXPECT_EQ(Internals::warmupModels(impl), (std::vector<std::string>{"encoder", "decoderJointArgmax", "jointNoEncProjBatched"}));

    struct Case {
        std::vector<std::string> models;
        const char* smart;
        // The encoder_proj shape that the batched joint declares; left empty, the folder has no
        // such joint.
        std::vector<std::int64_t> batched;
        std::string line;
        AppLogger::Level level;
        std::int64_t k;
    };
    const std::string missing = "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop";
    // Switched off by hand is worth an info line. Asking for it without the joint is a warning,
    // and lacking it by default is not. " no" with its space is not read as off. Where the shape
    // gives no usable K, 8 stays.
    const std::vector<Case> cases{
        {{"encoder", "decoder_joint_noencproj", "decoder_joint"}, "FALSE", {},
         "Smart-spec: explicitly disabled via DUZUDADEVE_ENABLE_SMART_SPECULATIVE=FALSE", AppLogger::Level::info, 8},
        {{"encoder", "decoder_joint"}, "No", {}, "Smart-spec: explicitly disabled via DUZUDADEVE_ENABLE_SMART_SPECULATIVE=No", AppLogger::Level::info, 8},
        {{"encoder", "decoder_joint"}, " no", {}, missing, AppLogger::Level::warning, 8},
        {{"encoder", "decoder_joint"}, "1", {}, missing, AppLogger::Level::warning, 8},
        {{"encoder", "decoder_joint"}, nullptr, {}, missing, AppLogger::Level::info, 8},
        {{"encoder"}, nullptr, {640}, "Smart-spec: enabled (default-on; assets present; K=8)", AppLogger::Level::info, 8},
        {{"encoder"}, nullptr, {1, 0, 640}, "Smart-spec: enabled (default-on; assets present; K=8)", AppLogger::Level::info, 8},
    };
    for (const auto& c : cases) {
        log.clear();
        ScriptedSet set(c.models);
        if (!c.batched.empty()) set.add("joint_noencproj_batched", batchedJoint(c.batched));
        StreamingNemotronMultilingualAsrManager loaded(set.options(&log));
        ScopedEnv smart("DUZUDADEVE_ENABLE_SMART_SPECULATIVE", c.smart);
        loaded.loadModels(set.folder.path());
        EXPECT_TRUE(logged(log, c.line, c.level)) << c.line;
        EXPECT_EQ(Internals::impl(loaded).jointNoEncProjBatchedK, c.k);
        // The case with three models is the first one: next to decoder_joint, the model that reads
        // the projection is preferred.
        if (c.models.size() == 3) {
            EXPECT_TRUE(Internals::impl(loaded).models.decoderJointNoEncProj);
        }
    }
}

TEST(MultilingualModelLoading, RefusesFoldersItCannotStreamWith) {
    ScriptedSet empty({});
    // The set wrote its metadata when it was built; without it the folder is refused before models
    // are looked for.
    fs::remove(empty.folder / "metadata.json");
    StreamingNemotronMultilingualAsrManager manager(empty.options());
    try {
        manager.loadModels(empty.folder.path());
        FAIL();
    } catch (const ASRError& error) {
        EXPECT_EQ(std::string(error.what()), "ASR processing failed: metadata.json not found at " +
                                                 (empty.folder / "metadata.json").string() +
                                                 ". The multilingual variant requires it for prompt_dictionary and "
                                                 "lang_tag_token_ids.");
    }
    // With the metadata back in place the same recogniser gets one step further and now misses the
    // encoder.
    writeFile(empty.folder / "metadata.json", metadataJson());
    try {
        manager.loadModels(empty.folder.path());
        FAIL();
    } catch (const ASRError& error) {
        EXPECT_EQ(std::string(error.what()), "ASR processing failed: Could not find encoder.mlmodelc or encoder.mlpackage in " +
                                                 empty.folder.path().string());
    }
    // Created before the encoder was looked for, so it is there although the load failed.
    EXPECT_TRUE(Internals::impl(manager).melExtractor);

    // Widths the step tensors cannot hold, and metadata values no stream runs with.
    platform::ModelDescription wide;
    // The encoder declares 64 channels where the metadata says 32, so a frame would not fit the
    // step tensor made from the metadata.
    wide.outputs = {{"encoded", ArrayDataType::float32, {1, 64, 14}}};
    ScriptedSet wideSet({});
    wideSet.add("encoder", wide);
    StreamingNemotronMultilingualAsrManager wideManager(wideSet.options());
    EXPECT_THROW(wideManager.loadModels(wideSet.folder.path()), ASRError);
    // 5000000000 does not fit 32 bits, so this blank could not be passed on as a token.
    ScriptedSet badBlank({"encoder", "decoder_joint"}, metadataJson("5000000000"));
    StreamingNemotronMultilingualAsrManager badManager(badBlank.options());
    EXPECT_THROW(badManager.loadModels(badBlank.folder.path()), ASRError);

    // A lean folder and a folder without any decode path both load.
    ScriptedSet lean({"encoder", "decoder_joint"});
    EXPECT_NO_THROW(StreamingNemotronMultilingualAsrManager(lean.options()).loadModels(lean.folder.path()));
    ScriptedSet pathless({"encoder"});
    StreamingNemotronMultilingualAsrManager pathlessManager(pathless.options());
    // A recogniser accepts a folder without a decode path and fails at the first chunk, unlike the
    // shared preload, which refuses it.
    EXPECT_NO_THROW(pathlessManager.loadModels(pathless.folder.path()));
    EXPECT_THROW(pathlessManager.process(loud()), ASRError);
}

TEST(MultilingualWarmUp, RunsEachModelOnceAndLeavesTheStateAlone) {
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    ScriptedSet set({"encoder", "decoder_joint_noencproj", "decoder", "joint"});
    set.add("joint_noencproj_batched", batchedJoint({1, 4, 640}));
    // Warm-up is an extra: a model that throws during it must not make the load fail, and the
    // warm-up has to go on to the other models.
    set.models.at("encoder")->setResponder([](const FeatureMap&) -> FeatureMap { throw std::runtime_error("cold"); });
    StreamingNemotronMultilingualAsrManager manager(set.options(&log));
    manager.loadModels(set.folder.path());
    EXPECT_TRUE(logged(log, "Model warm-up complete"));
    const auto inputs = set.models.at("encoder")->recordedInputs();
    ASSERT_EQ(inputs.size(), 1u);
    // Warm-up uses the real inputs of a fresh stream, here the default prompt.
    EXPECT_EQ(inputs[0].at("prompt_id").value(std::int64_t{0}), 101);
    EXPECT_EQ(set.models.at("decoder")->predictionCount(), 1u);
    EXPECT_EQ(set.models.at("joint")->predictionCount(), 1u);
    // With the bare pair and the batched joint in the folder, the fused model is left out of this
    // warm-up.
    EXPECT_EQ(set.models.at("decoder_joint_noencproj")->predictionCount(), 0u);
    auto& impl = Internals::impl(manager);
    // The outputs of the warm-up steps are dropped: a decoder step that had been kept would read 1
    // here, and an encoder step would leave 2 in the cache length.
    EXPECT_EQ(impl.hState->value(std::int64_t{0}), 0.0);
    EXPECT_EQ(impl.cacheLen->value(std::int64_t{0}), 1);
    EXPECT_EQ(impl.lastToken, blank);
}

// A bias over a small piece table: id → piece.
std::unique_ptr<NemotronVocabularyBias> biasOver(const std::vector<CustomVocabularyTerm>& terms,
                                                 const std::vector<std::string>& table) {
    std::unordered_map<std::int64_t, std::string> pieces;
    for (std::size_t i = 0; i < table.size(); ++i) pieces.emplace(static_cast<std::int64_t>(i), table[i]);
    // Gives no object when no term is usable, which the callers test for. 4.5 is the bonus for
    // terms without a weight of their own.
    return NemotronVocabularyBias::make(terms, pieces, 4.5f);
}

std::map<std::int64_t, float> candidateMap(NemotronVocabularyBias& bias) {
    std::map<std::int64_t, float> found;
    // Inserting checks at the same time that no piece is listed twice, since two terms can favour
    // the same one.
    for (const auto& candidate : bias.candidates()) EXPECT_TRUE(found.emplace(candidate.tokenId, candidate.boost).second);
    return found;
}

std::string scalarText(const std::vector<char32_t>& scalars) {
    std::string text;
    for (const char32_t s : scalars) text += platform::text::utf8(s);
    return text;
}

TEST(NemotronVocabularyBias, WeightsAndSurfacesPassTheGuards) {
    struct Case {
        std::optional<float> weight;
        float boost;
        bool usable;
    };
    // A weight up to 6 is taken as it is, and a larger one, or NaN, is replaced by the default.
    // Zero and negative weights are not replaced, but they make the term unusable.
    for (const auto& c : {Case{6.0f, 6.0f, true}, Case{6.01f, 4.5f, true}, Case{8.0f, 4.5f, true},
                          Case{std::nullopt, 4.5f, true}, Case{std::nanf(""), 4.5f, true}, Case{0.0f, 0.0f, false},
                          Case{-1.0f, -1.0f, false}}) {
        const CustomVocabularyTerm term("kubernetes", c.weight);
        EXPECT_EQ(NemotronVocabularyBias::effectiveBoost(term, 4.5f), c.boost);
        EXPECT_EQ(NemotronVocabularyBias::usableSurfaces(term, 4.5f).size(), c.usable ? 1u : 0u);
    }
    // The term itself has two letters and is dropped, and so are its aliases "a b" and "Ab ",
    // where spaces do not count. "x y z" has three letters, and two ideographs are enough.
    const CustomVocabularyTerm term("AI", std::nullopt, std::vector<std::string>{"\u6771\u4eac", "x y z", "a b", "Ab "});
    EXPECT_EQ(NemotronVocabularyBias::usableSurfaces(term, 4.5f), (std::vector<std::string>{"\u6771\u4eac", "x y z"}));
    // A surface is brought to the form the pieces have: lower case, composed accents, and one mark
    // in front of each word however many spaces there were. Ideographs get no mark, nor does the
    // word that follows them here.
    for (const auto& [surface, form] : std::vector<std::pair<std::string, std::string>>{
             {"x y z", "\u2581x\u2581y\u2581z"},
             {"New York", "\u2581new\u2581york"},
             {"  Foo   Bar ", "\u2581foo\u2581bar"},
             {"\u6771\u4eac Tower", "\u6771\u4eactower"},
             {"E\u0301COLE", "\u2581\u00e9cole"}}) {
        EXPECT_EQ(scalarText(NemotronVocabularyBias::pieceForm(surface)), form) << surface;
    }
    EXPECT_FALSE(biasOver({CustomVocabularyTerm("AI"), CustomVocabularyTerm("kubernetes", 0.0f)}, {"\u2581ai"}));
    EXPECT_FALSE(biasOver({}, {"\u2581ai"}));
}

TEST(NemotronVocabularyBias, FavoursPiecesThatStartOrContinueATerm) {
    // The table mixes real continuations with pieces that must not be favoured: the bare mark, a
    // single letter behind it, an unrelated "x", and "ber" with a mark, which starts a new word.
    const std::vector<std::string> table{"\u2581k", "\u2581ku", "\u2581kub", "ber", "n", "ne", "net", "nete", "netes",
                                         "<de>", "\u2581", "x", "\u6771", "\u2581Paris", "\u2581paris", "\u2581ber"};
    auto bias = biasOver({CustomVocabularyTerm("kubernetes"), CustomVocabularyTerm("\u6771\u4eac", 3.0f),
                          CustomVocabularyTerm("Paris", 3.0f), CustomVocabularyTerm("paris", 5.0f)},
                         table);
    ASSERT_TRUE(bias);
    // The length of the longest term in scalars with its mark, 1 + 10. More of the past text could
    // not matter to a match.
    EXPECT_EQ(bias->tailCap(), 11u);  // ▁kubernetes
    // Fresh starts: ▁ku and ▁kub (two letters after the mark, not ▁k nor the bare mark), 東 (no mark),
    // both spellings of Paris once each with the larger bonus.
    const std::map<std::int64_t, float> fresh{{1, 4.5f}, {2, 4.5f}, {12, 3.0f}, {13, 5.0f}, {14, 5.0f}};
    EXPECT_EQ(candidateMap(*bias), fresh);
    EXPECT_TRUE(bias->hasCachedCandidates());
    const auto* first = &bias->candidates();
    // The same address means the list was not built again, as nothing had been observed in
    // between.
    EXPECT_EQ(&bias->candidates(), first);

    bias->observe(1);  // ▁ku
    EXPECT_FALSE(bias->hasCachedCandidates());
    auto after = fresh;
    after.emplace(3, 4.5f);  // ber
    EXPECT_EQ(candidateMap(*bias), after);
    bias->observe(9);  // a language tag changes nothing
    EXPECT_TRUE(bias->hasCachedCandidates());
    bias->observe(3);  // ber
    after = fresh;
    for (const std::int64_t id : {4, 5, 6, 7, 8}) after.emplace(id, 4.5f);  // n … netes
    EXPECT_EQ(candidateMap(*bias), after);
    EXPECT_EQ(scalarText(bias->tail()), "\u2581kuber");

    // Six times four scalars are 24, of which the last 11 stay: three letters of one piece and two
    // whole pieces. The cut may fall inside a piece.
    for (int i = 0; i < 6; ++i) bias->observe(2);  // ▁kub six times: only the newest 11 scalars stay
    EXPECT_EQ(scalarText(bias->tail()), "kub\u2581kub\u2581kub");
    // Forgets the text seen so far but keeps the terms, so the candidates are those of a fresh
    // start.
    bias->resetMatchState();
    EXPECT_TRUE(bias->tail().empty());
    EXPECT_EQ(candidateMap(*bias), fresh);
}

TEST(NemotronVocabularyBias, TheTraceSwitchReadsItsVariable) {
    // Off when unset, empty, "0" or "false" in any case. Other values turn it on, even "no" and
    // "00".
    for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
             {nullptr, false}, {"", false}, {"0", false}, {"false", false}, {"FALSE", false}, {"fAlSe", false},
             {"1", true}, {"yes", true}, {"no", true}, {"00", true}}) {
        EXPECT_EQ(Internals::parseBiasLogEnabled(value), on) << (value ? value : "unset");
    }
}

TEST(MultilingualCustomVocabulary, SelectTokenAddsTheBonusOnlyWhereItWinsOutright) {
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    ScriptedSet set({"encoder", "decoder_joint"});
    StreamingNemotronMultilingualAsrManager manager(set.options(&log));
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);
    std::lock_guard operation(impl.operation);
    std::vector<float> scores(blank + 1, 0.0f);
    // Two equal scores: the lower id has to win, as in a plain arg-max.
    scores[3] = scores[5] = 2.0f;
    EXPECT_EQ(Internals::selectToken(impl, scores.data(), scores.size()), 3);  // no terms: the first maximum

    // 20 and 10 lie above the limit of 6 and fall back to 4.5, which gives the count of two in the
    // warning; 2.0 is kept.
    Internals::setCustomVocabulary(impl, {CustomVocabularyTerm("hallo"), CustomVocabularyTerm("welt", 20.0f),
                                          CustomVocabularyTerm("guten", 10.0f), CustomVocabularyTerm("tag", 2.0f)});
    EXPECT_TRUE(logged(log, "Custom vocabulary: 2 term(s) with weight > 6.0 use the 4.5 default instead (a weight that "
                            "large is a CTC rescoring value, not a per-token logit bonus)", AppLogger::Level::warning));
    ASSERT_TRUE(impl.vocabularyBias);
    EXPECT_EQ(candidateMap(*impl.vocabularyBias),
              (std::map<std::int64_t, float>{{0, 4.5f}, {1, 4.5f}, {2, 4.5f}, {3, 2.0f}}));
    EXPECT_TRUE(Internals::vocabularyBiasPrefersLogits(impl));

    struct Case {
        float blankScore, halloScore, gutenScore;
        std::int64_t picked;
    };
    // Hallo at 1.0 reaches 5.5 and beats the blank's 5.0, while at 0.5 it reaches 5.0, a tie, and
    // the blank stays. In the third case guten with 6.0 beats hallo's 5.5. In the last, hallo
    // leads unaided and has a bonus too, so guten's 7.5 does not overtake it.
    for (const auto& c : {Case{5.0f, 1.0f, 0.0f, 0}, Case{5.0f, 0.5f, 0.0f, blank}, Case{5.0f, 1.0f, 1.5f, 2},
                          Case{0.0f, 7.0f, 3.0f, 0}}) {
        std::fill(scores.begin(), scores.end(), 0.0f);
        scores[blank] = c.blankScore;
        scores[0] = c.halloScore;
        scores[2] = c.gutenScore;
        EXPECT_EQ(Internals::selectToken(impl, scores.data(), scores.size()), c.picked) << c.halloScore << " " << c.gutenScore;
    }
    // Favoured ids beyond the scores are never read.
    EXPECT_EQ(Internals::selectToken(impl, scores.data(), 1), 0);
    EXPECT_EQ(Internals::biasFlipLine(impl, blank, 0, 5.0f, 1.0f), "bias-flip: '<blank>'(5.0) -> '\u2581hallo'(1.0)\n");
    // An id that has no piece is shown as a question mark, and scores are written with one
    // decimal.
    EXPECT_EQ(Internals::biasFlipLine(impl, 2, 99, 12.5f, -3.0f), "bias-flip: '\u2581guten'(12.5) -> '?'(-3.0)\n");

    // Decoding feeds the bias; reset and finish clear what it saw but keep the terms.
    impl.vocabularyBias->observe(1);
    EXPECT_FALSE(impl.vocabularyBias->tail().empty());
    // The public reset takes this lock itself, so it is let go for the call; holding it here would
    // block the test.
    impl.operation.unlock();
    manager.reset();
    impl.operation.lock();  // held again for the guard to release
    ASSERT_TRUE(impl.vocabularyBias);
    EXPECT_TRUE(impl.vocabularyBias->tail().empty());

    // Terms that all fall to the guards take the earlier bias away and do not leave the old one in
    // place.
    Internals::setCustomVocabulary(impl, {CustomVocabularyTerm("AI")});
    EXPECT_FALSE(impl.vocabularyBias);
    EXPECT_TRUE(logged(log, "Custom vocabulary: no usable terms after length/weight guards", AppLogger::Level::warning));
    Internals::setCustomVocabulary(impl, {});
    EXPECT_FALSE(impl.vocabularyBias);
    std::fill(scores.begin(), scores.end(), 0.0f);
    scores[blank] = 5.0f;
    scores[0] = 1.0f;
    EXPECT_EQ(Internals::selectToken(impl, scores.data(), scores.size()), blank);
}

// The caller's own call on a stream that is running: the next chunk decodes with the new terms, and an
// empty list takes the bias away.
TEST(MultilingualCustomVocabulary, TermsChangeOnARunningStream) {
    ScriptedSet set({"encoder", "decoder_joint"});
    StreamingNemotronMultilingualAsrManager manager(set.options());
    manager.loadModels(set.folder.path());
    manager.process(loud());
    auto& impl = Internals::impl(manager);
    EXPECT_FALSE(impl.vocabularyBias);
    // Called without the lock, as an application would: the public call takes it itself. The
    // internal checks below hold it in a block of their own, so that the next process call can get
    // it.
    manager.setCustomVocabulary({CustomVocabularyTerm("hallo")});
    ASSERT_TRUE(impl.vocabularyBias);
    std::vector<float> scores(blank + 1, 0.0f);
    scores[blank] = 5.0f;
    scores[0] = 1.0f;
    {
        std::lock_guard operation(impl.operation);
        // 1.0 plus 4.5 is above the blank's 5.0, so the new terms act at once, without a load or a
        // reset.
        EXPECT_EQ(Internals::selectToken(impl, scores.data(), scores.size()), 0);
    }
    manager.process(loud());
    EXPECT_EQ(manager.status().processedChunks, 2);
    manager.setCustomVocabulary({});
    EXPECT_FALSE(impl.vocabularyBias);
    std::lock_guard operation(impl.operation);
    EXPECT_EQ(Internals::selectToken(impl, scores.data(), scores.size()), blank);
}

TEST(MultilingualCustomVocabulary, LoadsALogitsStepWhereOnlyTheArgMaxModelIsThere) {
    const std::string active =
        "Custom vocabulary active: preferring the logits-producing step decoder over the fused-argmax "
        "(decoder_joint_argmax) asset so emissions can be biased";
    const std::string loadedLine =
        "Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path exposes no logits, so biased "
        "decoding uses B1";
    {  // The arg-max model alone: biasing is off and B2 decodes.
        std::vector<std::pair<AppLogger::Level, std::string>> log;
        ScriptedSet set({"encoder", "decoder_joint_argmax"});
        auto options = set.options(&log);
        // The term is usable; what fails here is the model, which gives no scores to add a bonus
        // to.
        options.customVocabulary = {CustomVocabularyTerm("hallo", 0.1f)};
        StreamingNemotronMultilingualAsrManager manager(std::move(options));
        manager.loadModels(set.folder.path());
        auto& impl = Internals::impl(manager);
        EXPECT_FALSE(impl.vocabularyBias);
        EXPECT_TRUE(logged(log,
                           "Custom vocabulary requires a logits-producing step decoder, but only the fused-argmax "
                           "(decoder_joint_argmax) asset is loaded. Vocabulary biasing is DISABLED. Ship the "
                           "decoder_joint_noencproj or decoder_joint asset to enable it.",
                           AppLogger::Level::error));
        EXPECT_FALSE(Internals::vocabularyBiasPrefersLogits(impl));
    }
    {  // decoder_joint beside it: loaded when the terms arrive, and the steps then run on it, biased.
        std::vector<std::pair<AppLogger::Level, std::string>> log;
        ScriptedSet set({"encoder", "decoder_joint_argmax", "decoder_joint"});
        // Both scripted words are among the pieces, so the text shows that decoding works on the
        // model loaded later.
        set.tokens = {{0, silence(14, {{3, 0}, {7, 1}})}};
        StreamingNemotronMultilingualAsrManager manager(set.options(&log));
        manager.loadModels(set.folder.path());
        auto& impl = Internals::impl(manager);
        std::lock_guard operation(impl.operation);
        EXPECT_FALSE(impl.models.decoderJoint);
        // Setting the terms loads decoder_joint from the folder of the earlier load, on a
        // recogniser that is already running.
        Internals::setCustomVocabulary(impl, {CustomVocabularyTerm("hallo", 0.1f)});
        ASSERT_TRUE(impl.models.decoderJoint);
        const auto loadedAt = std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.second == loadedLine; });
        const auto activeAt = std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.second == active; });
        ASSERT_NE(loadedAt, log.end());
        // The order matters: the bias is announced once the model it needs is there.
        EXPECT_LT(loadedAt, activeAt);
        const auto argmaxCalls = set.models.at("decoder_joint_argmax")->predictionCount();
        Internals::processChunk(impl, loud(), nullptr);
        EXPECT_EQ(set.models.at("decoder_joint_argmax")->predictionCount(), argmaxCalls);
        // 14 frames and two tokens are 16 steps, so the whole chunk ran on decoder_joint, while
        // the arg-max model's count has not moved.
        EXPECT_GT(set.models.at("decoder_joint")->predictionCount(), 14u);
        EXPECT_EQ(impl.accumulatedTokenIds, (std::vector<std::int64_t>{0, 1}));  // 0.1 never outweighs a margin

        // Clearing the terms keeps the model it loaded.
        Internals::setCustomVocabulary(impl, {});
        EXPECT_FALSE(impl.vocabularyBias);
        // Keeping it means that terms set again later need no second load.
        EXPECT_TRUE(impl.models.decoderJoint);
    }
    {  // The bare pair beside it: nothing to load.
        std::vector<std::pair<AppLogger::Level, std::string>> log;
        ScriptedSet set({"encoder", "decoder_joint_argmax", "decoder", "joint", "decoder_joint"});
        auto options = set.options(&log);
        options.customVocabulary = {CustomVocabularyTerm("hallo")};
        StreamingNemotronMultilingualAsrManager manager(std::move(options));
        manager.loadModels(set.folder.path());
        auto& impl = Internals::impl(manager);
        EXPECT_TRUE(impl.vocabularyBias);
        // The joint of the bare pair gives scores, so decoder_joint stays unloaded although the
        // folder has it.
        EXPECT_FALSE(impl.models.decoderJoint);
        EXPECT_TRUE(logged(log, active, AppLogger::Level::info));
        EXPECT_FALSE(logged(log, loadedLine));
    }
}

TEST(SpeculativeBlankDecoding, ABonusTurnsABlankRowIntoAHitButATieDoesNot) {
    SpeculativeSet set(4);
    set.tokens = {{0, silence(8)}};
    // Every row blank at 5.0; ▁welt at 1.0 in row 2 of the first window and 0.5 in row 1 of the second.
    auto calls = std::make_shared<std::atomic<int>>(0);
    set.models.at("joint_noencproj_batched")->setResponder([calls](const FeatureMap&) {
        // The counter is shared with the responder and atomic. Call 1 is the window over frames 0
        // to 3, and call 2 the one that begins behind the hit, at frame 3.
        const int call = (*calls)++;  // 0 is the warm-up
        MultiArray logits({1, 4, 1, blank + 1}, ArrayDataType::float32);
        for (std::int64_t i = 0; i < 4; ++i) logits.setValue(i * (blank + 1) + blank, 5.0);
        // 1.0 plus the default 4.5 is 5.5 against the blank's 5.0, so this row is a hit. The 0.5
        // in the next window comes to 5.0 exactly and stays blank.
        if (call == 1) logits.setValue(2 * (blank + 1) + 1, 1.0);
        if (call == 2) logits.setValue(1 * (blank + 1) + 1, 0.5);
        return FeatureMap{{"logits", logits}};
    });
    set.models.at("decoder_joint")->setResponder([](const FeatureMap& in) {
        std::vector<float> values(blank + 1, 0.0f);
        // The drain model answers blank at 5.0 with the word at 0. Even with its bonus the word
        // reaches 4.5, so the drain ends after one step.
        values[blank] = 5.0f;
        return FeatureMap{{"logits", MultiArray::of<float>({1, 1, 1, blank + 1}, values)},
                          {"h_out", in.at("h_in")}, {"c_out", in.at("c_in")}};
    });
    auto options = set.options();
    options.customVocabulary = {CustomVocabularyTerm("welt")};
    StreamingNemotronMultilingualAsrManager manager(std::move(options));
    manager.loadModels(set.folder.path());
    auto& impl = Internals::impl(manager);
    {
        std::lock_guard operation(impl.operation);
        Internals::processChunk(impl, loud(), nullptr);
    }
    const auto status = manager.status();
    EXPECT_EQ(status.specWindowsTotal, 3);  // frames 0–3 (hit at 2), 3–6, 7
    EXPECT_EQ(status.specWindowsHitNonBlank, 1);
    EXPECT_EQ(status.specWindowsAllBlank, 2);
    const auto timings = manager.getTokenTimings();
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].tokenId, 1);
    // Row 2 of the first window. The row that ended in a tie was frame 4 and left no token.
    EXPECT_DOUBLE_EQ(timings[0].startTime, 2 * 0.08);
}

// Audio by 80-ms window: 'L' loud, '.' quiet.
std::vector<float> windowsOf(const std::string& pattern) {
    std::vector<float> samples;
    for (const char w : pattern) samples.insert(samples.end(), 1280, w == 'L' ? 0.1f : 0.0f);
    return samples;
}

// A loaded recogniser with the rescue on at a threshold of 0.01, the second pass reading chunk 0 of the script.
struct RescueRig {
    std::vector<std::pair<AppLogger::Level, std::string>> log;
    ScriptedSet set{{"encoder", "decoder_joint"}};
    StreamingNemotronMultilingualAsrManager manager{set.options(&log)};
    Internals::Impl& impl = Internals::impl(manager);

    // A second pass starts from fresh caches, with a cache length of 1, and so reads chunk 0 of
    // the script. A test decides through this argument what the pass will hear.
    explicit RescueRig(std::vector<int> secondPass) {
        set.tokens = {{0, std::move(secondPass)}};
        manager.loadModels(set.folder.path());
        // 0.01 lies between the patterns' quiet 0 and loud 0.1. Both settings go straight to the
        // recogniser, because the process switched the rescue off for the other tests.
        impl.rescueRmsThreshold = 0.01f;
        impl.blankRescueEnabled = true;
    }
    // Frames 96 … 103: four quiet (three kept as pre-roll), loud at 100 and 101, two quiet to close.
    void track(const std::string& pattern = "....LL..", std::int64_t start = 96) {
        std::lock_guard operation(impl.operation);
        // Two quiet windows behind a loud one close the span, and the second pass then runs inside
        // this call.
        Internals::updateRescueSpans(impl, windowsOf(pattern), start);
    }
    // Puts a transcript in place as if it had been decoded. Ids and timings are given apart,
    // because a tag has an id but no timing.
    void existing(std::vector<std::int64_t> ids, std::vector<std::pair<std::string, double>> timings) {
        std::lock_guard state(impl.state);
        impl.accumulatedTokenIds = std::move(ids);
        impl.accumulatedTokenTimings.clear();
        for (const auto& [token, start] : timings) {
            TokenTiming timing;
            timing.token = token;
            timing.startTime = start;
            timing.endTime = start + 0.08;
            impl.accumulatedTokenTimings.push_back(timing);
        }
    }
    std::vector<double> starts() {
        std::vector<double> found;
        for (const auto& timing : manager.getTokenTimings()) found.push_back(timing.startTime);
        return found;
    }
};

TEST(BlankSpanRescue, ReadsItsSettingsAndWhatCountsAsLexical) {
    // Any number is taken, zero and negatives included. Text and a leading space fall back to
    // 0.0025.
    for (const auto& [value, threshold] : std::vector<std::pair<const char*, float>>{
             {nullptr, 0.0025f}, {"0", 0.0f}, {"0.01", 0.01f}, {"-1", -1.0f}, {"loud", 0.0025f}, {" 0.5", 0.0025f}}) {
        EXPECT_EQ(Internals::parseRescueRmsThreshold(value), threshold) << (value ? value : "unset");
    }
    // The variable switches the rescue off, so unset, "0", "false" and "no" leave it on. Another
    // value turns it off, and so does an empty one.
    for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
             {nullptr, true}, {"0", true}, {"false", true}, {"No", true}, {"1", false}, {"true", false}, {"", false}}) {
        EXPECT_EQ(Internals::parseBlankRescueEnabled(value), on) << (value ? value : "unset");
    }
    // Letters, digits, ideographs and combining marks count as lexical; punctuation, the bare word
    // mark and empty text do not.
    for (const auto& [text, lexical] : std::vector<std::pair<std::string, bool>>{
             {"\u2581hello", true}, {"3", true}, {"\u6771", true}, {"\u0301", true}, {".", false}, {"\u2581", false},
             {"\u3002", false}, {"", false}}) {
        EXPECT_EQ(Internals::containsLexicalContent(text), lexical) << text;
    }
}

TEST(BlankSpanRescue, TracksLoudWindowsIntoSpans) {
    RescueRig rig(silence(14));
    {  // no whole window
        std::lock_guard operation(rig.impl.operation);
        // One sample short of an 80-ms window: nothing is judged and nothing kept.
        Internals::updateRescueSpans(rig.impl, std::vector<float>(1279, 0.1f), 0);
    }
    EXPECT_FALSE(rig.impl.rescueSpanOpen);
    EXPECT_TRUE(rig.impl.rescuePreRollTail.empty());

    // The span opens at frame 2 and closes again, but one loud window is too little for a second
    // pass, so it is not counted.
    rig.track("..L..", 0);  // one loud window: closed, never re-decoded
    EXPECT_FALSE(rig.impl.rescueSpanOpen);
    EXPECT_EQ(rig.manager.status().detectedBlankSpanCount, 0);
    EXPECT_TRUE(rig.impl.rescuePreRollTail.empty());

    rig.track(".....LLL", 5);  // open: three windows of pre-roll, then the loud ones
    EXPECT_TRUE(rig.impl.rescueSpanOpen);
    // Frames 5 to 9 are quiet, so speech starts at 10 and ends so far at 12. The pre-roll is 7 to
    // 9, and three and three windows make the six in the audio.
    EXPECT_EQ(rig.impl.rescueSpanStartFrame, 10);
    EXPECT_EQ(rig.impl.rescueSpanLastSpeechFrame, 12);
    EXPECT_EQ(rig.impl.rescueSpanPreRollFrames, 3);
    EXPECT_EQ(rig.impl.rescueSpanAudio.size(), 6u * 1280);

    // A span past 15 s keeps counting windows but drops its audio and is never re-decoded.
    rig.track(std::string(190, 'L'), 13);
    EXPECT_TRUE(rig.impl.rescueSpanOverflowed);
    EXPECT_TRUE(rig.impl.rescueSpanAudio.empty());
    rig.track("..", 203);
    EXPECT_FALSE(rig.impl.rescueSpanOpen);
    EXPECT_EQ(rig.manager.status().detectedBlankSpanCount, 0);
}

TEST(BlankSpanRescue, ASecondPassSplicesWhatItFindsByTime) {
    {  // ▁hello at frame 2 of the pass, which starts at 97: 7.92 s, in front of the later token, after its tag.
        RescueRig rig(silence(14, {{2, 8}}));
        // The token of the later word is timed at 9.0 s; the tag is in the ids alone, so the
        // splice has to place the new id between the two.
        rig.existing({de, 9}, {{"\u2581world", 9.0}});
        Internals::Impl& impl = rig.impl;
        // The address of the state is kept, not just its value: after the pass the stream must
        // have its own array back and not one that the pass wrote.
        const auto* h = impl.hState->dataPointer<float>();
        const auto base = impl.absoluteFrameBase;
        const auto chunks = rig.manager.status().chunkCount;
        bool partial = false;
        rig.manager.setPartialCallback([&](const std::string& text) {
            partial = true;
            EXPECT_EQ(text, "hello world");
        });
        rig.track();
        const auto status = rig.manager.status();
        EXPECT_EQ(status.detectedBlankSpanCount, 1);
        EXPECT_EQ(status.blankRescueCount, 1);
        // Seven windows are 0.56 s: three of pre-roll, two loud and two quiet. The pre-roll moves
        // the start from frame 100 to 97.
        EXPECT_TRUE(logged(rig.log, "Blank-span rescue recovered 1 token(s) from a 0.56s span at frame 97"));
        EXPECT_EQ(impl.accumulatedTokenIds, (std::vector<std::int64_t>{de, 8, 9}));
        ASSERT_EQ(rig.starts().size(), 2u);
        EXPECT_NEAR(rig.starts()[0], 99 * 0.08, 1e-9);
        EXPECT_TRUE(partial);
        // The stream goes on from where it was.
        EXPECT_EQ(impl.hState->dataPointer<float>(), h);
        EXPECT_EQ(impl.absoluteFrameBase, base);
        EXPECT_EQ(impl.lastToken, blank);
        EXPECT_EQ(impl.cacheLen->value(std::int64_t{0}), 1);
        // The chunks of the second pass do not count towards the stream's statistics.
        EXPECT_EQ(status.chunkCount, chunks);
        EXPECT_FALSE(impl.inBlankRescue);
        EXPECT_FALSE(impl.rescueSpanOpen);
    }
    {  // A lexical token inside the span's margins blocks the pass; a full stop does not.
        RescueRig rig(silence(14, {{2, 8}}));
        // The span's speech starts at frame 100, which is 8.0 s, where a word is already in the
        // transcript. The main decode has heard something there, so no pass is run.
        rig.existing({8}, {{"\u2581hello", 8.0}});
        rig.track();
        EXPECT_EQ(rig.manager.status().detectedBlankSpanCount, 0);
        rig.existing({}, {{".", 8.0}});
        rig.track("....LL..", 196);
        EXPECT_EQ(rig.manager.status().detectedBlankSpanCount, 1);
    }
    {  // Tokens timed past the span's end are moved to it.
        // Frame 10 of the pass would be 97 + 10 = 107, 8.56 s, after the span has ended. The token
        // is set to the span's last frame, 102, and not left where it would mix with later words.
        RescueRig rig(silence(14, {{10, 8}}));
        rig.track();
        ASSERT_EQ(rig.manager.getTokenTimings().size(), 1u);
        EXPECT_NEAR(rig.manager.getTokenTimings()[0].startTime, 102 * 0.08, 1e-9);
        EXPECT_NEAR(rig.manager.getTokenTimings()[0].endTime, 103 * 0.08, 1e-9);
    }
    {  // Only a tag: nothing changes.
        // The pass hears the German tag alone. It is not spliced in, and the span counts as looked
        // at but not as recovered.
        RescueRig rig(silence(14, {{2, de}}));
        rig.existing({9}, {{"\u2581world", 9.0}});
        rig.track();
        EXPECT_TRUE(logged(rig.log, "Blank-span rescue found no lexical content in a 0.56s span at frame 97"));
        EXPECT_EQ(rig.impl.accumulatedTokenIds, (std::vector<std::int64_t>{9}));
        EXPECT_EQ(rig.starts(), (std::vector<double>{9.0}));
        EXPECT_EQ(rig.manager.status().blankRescueCount, 0);
    }
}

TEST(BlankSpanRescue, AFailedSecondPassLeavesTheTranscriptAsItWas) {
    RescueRig rig(silence(14, {{2, 8}}));
    rig.existing({9}, {{"\u2581world", 9.0}});
    // The pass's first chunk emits ▁hello (15 steps); its second chunk breaks the decoder.
    rig.set.decodeFailsAfter = rig.set.decodeSteps + 15;
    const auto* h = rig.impl.hState->dataPointer<float>();
    // The error reaches the caller, but the state put aside for the pass has to be restored first,
    // as the checks below ask.
    EXPECT_ANY_THROW(rig.track());
    EXPECT_EQ(rig.impl.accumulatedTokenIds, (std::vector<std::int64_t>{9}));
    EXPECT_EQ(rig.starts(), (std::vector<double>{9.0}));
    EXPECT_EQ(rig.impl.hState->dataPointer<float>(), h);
    EXPECT_EQ(rig.impl.absoluteFrameBase, 0);
    EXPECT_FALSE(rig.impl.inBlankRescue);
    EXPECT_EQ(rig.manager.status().blankRescueCount, 0);
}

TEST(BlankSpanRescue, FinishClosesAnOpenSpan) {
    RescueRig rig(silence(14));
    // Chunk 0 of the main stream: silence; the recording ends loud, so finish() closes the span, whose
    // second pass (chunk 0 again after its reset) finds nothing lexical.
    rig.manager.process(windowsOf("............LL"));
    EXPECT_TRUE(rig.impl.rescueSpanOpen);
    rig.manager.finish();
    EXPECT_FALSE(rig.impl.rescueSpanOpen);
    EXPECT_EQ(rig.manager.status().detectedBlankSpanCount, 1);
    // The loud windows are 12 and 13 with the pre-roll from 9 on, so five windows make 0.40 s. No
    // quiet windows are in it, as the finish closed the span.
    EXPECT_TRUE(logged(rig.log, "Blank-span rescue found no lexical content in a 0.40s span at frame 9"));
}

}  // namespace
