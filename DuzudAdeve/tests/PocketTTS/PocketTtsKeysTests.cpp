// Key discovery on model descriptions written here: the shapes that count, the order of names, the
// order of the checks, and the Mimi decoder's state pairing by name and by shape.
#include <gtest/gtest.h>

#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsKeys.h"

using namespace DuzudAdeve;
using Kind = PocketTtsLayerKeys::ModelKind;
using Names = std::vector<std::string>;

namespace {

using Shape = std::vector<std::int64_t>;
// Discovery recognises outputs by these shapes, so the tests build descriptions from them and need
// no model files. A cache must match in full, including the 512 positions, while a position is a
// single value. The layer-key tests put caches and positions together with layers() and add decoys
// or flow-LM outputs as extras. The Mimi test writes its own inputs and outputs, since there both
// names and shapes decide the pairing. Failures are compared by their exact message through
// describe().
const Shape cache{2, 1, 512, 16, 64}, position{1}, transformer{1, 1, 1024}, eos{1, 1, 1}, audio{1, 1, 1920};

// Every tensor is float32, so only names and shapes differ between the cases.
platform::TensorDescription tensor(const std::string& name, Shape shape) {
    return {name, platform::ArrayDataType::float32, std::move(shape)};
}

// Six layers with the given cache and position names, plus whatever `more` adds.
platform::ModelDescription layers(const Names& caches, const Names& positions,
                                  std::vector<platform::TensorDescription> more = {}) {
    platform::ModelDescription description;
    for (const auto& name : caches) description.outputs.push_back(tensor(name, cache));
    for (const auto& name : positions) description.outputs.push_back(tensor(name, position));
    // Extras go last, in the order given, which matters where discovery picks by position among
    // outputs of the same shape.
    for (auto& extra : more) description.outputs.push_back(std::move(extra));
    return description;
}

// Returns the message of the expected error type. Another exception type is not caught and fails
// the test, and the fallback text matches none of the expected messages, so a call that wrongly
// succeeds fails the comparison.
template <class Error>
std::string describe(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace

TEST(PocketTtsLayerKeys, DiscoveryByShapeAndOrder) {
    // Shuffled on purpose: sorted as text, new_cache_11 would come before new_cache_3, so only
    // ordering by the number gives the right layers.
    const Names sixCaches{"new_cache_11", "new_cache_5", "new_cache_1", "new_cache_3", "new_cache_9", "new_cache_7"};
    const Names sixPositions{"var_10", "var_9", "pos", "var_20", "var_3", "var_4"};
    // The dynamic, 256-position and scalar outputs are decoys. If the first two counted as caches
    // there would be eight instead of the six asked for, and discovery would fail.
    const auto keys = PocketTtsLayerKeys::discover(
        layers(sixCaches, sixPositions,
               {tensor("first_out", transformer), tensor("transformer_out", transformer), tensor("logit", eos),
                tensor("dynamic", {2, 1, -1, 16, 64}), tensor("short_cache", {2, 1, 256, 16, 64}),
                tensor("scalar", {})}),
        Kind::flowLM, 6, "flowlm_step");
    EXPECT_EQ(keys.cacheKeys,
              (Names{"new_cache_1", "new_cache_3", "new_cache_5", "new_cache_7", "new_cache_9", "new_cache_11"}));
    // Positions follow the same rule, by trailing number and then those without one. Plain text
    // order would put "pos" first and var_10 before var_3.
    EXPECT_EQ(keys.positionKeys, (Names{"var_3", "var_4", "var_9", "var_10", "var_20", "pos"}));
    EXPECT_EQ(keys.transformerOut, "transformer_out");  // the last of the shape
    EXPECT_EQ(keys.eosLogit, "logit");
    // Only the split-cache layout has separate value caches; here each cache output holds both
    // halves.
    EXPECT_FALSE(keys.vCacheKeys);

    // Caches without a layer index sort after those with one, and among themselves by name.
    const auto odd = PocketTtsLayerKeys::discover(layers({"zeta", "new_cache_2", "alpha"}, {"p1", "p2", "p0"}),
                                                  Kind::conditioner, 3, "cond_prefill");
    // new_cache_2 leads because it has a number, although "alpha" comes first as text.
    EXPECT_EQ(odd.cacheKeys, (Names{"new_cache_2", "alpha", "zeta"}));
    EXPECT_EQ(odd.positionKeys, (Names{"p0", "p1", "p2"}));
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("new_cache_12"), 12);
    // Digits count only at the very end of the name.
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("var_7b"), std::nullopt);
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("x007"), 7);
    // The one-half sign is a numeric character but not a decimal digit, so it gives no number.
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("x\u00BD"), std::nullopt);
    // Twenty nines do not fit in 64 bits; the result is no number rather than a wrapped or clamped
    // one.
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber("x99999999999999999999"), std::nullopt);

    // A conditioner keeps no flow-LM names even when outputs of those shapes exist.
    const auto conditioner = PocketTtsLayerKeys::discover(
        layers(sixCaches, sixPositions, {tensor("t", transformer)}), Kind::conditioner, 6, "cond_prefill");
    EXPECT_FALSE(conditioner.transformerOut);
    EXPECT_FALSE(conditioner.eosLogit);
}

TEST(PocketTtsLayerKeys, ChecksInTheirOrder) {
    using Error = PocketTtsLayerKeys::DiscoveryError;
    // Five names against the six layers asked for below; the longer lists add the one that is
    // missing.
    const Names five{"new_cache_1", "new_cache_3", "new_cache_5", "new_cache_7", "new_cache_9"};
    Names six = five;
    six.push_back("new_cache_11");
    const Names fivePositions{"a1", "a2", "a3", "a4", "a5"};
    Names sixPositions = fivePositions;
    sixPositions.push_back("a6");
    struct Case {
        std::string name;
        platform::ModelDescription description;
        Kind kind;
        std::string text;
    };
    // Several cases break more than one rule, so the message shows which check runs first: cache
    // count, then position count, then the flow-LM outputs. With five caches and five positions,
    // for example, only the caches are reported.
    const std::vector<Case> cases{
        {"a 256-position cache does not count",
         layers(five, sixPositions, {tensor("new_cache_11", {2, 1, 256, 16, 64})}), Kind::conditioner,
         "PocketTTS layer-key discovery on m: expected 6 cache outputs, found 5"},
        {"caches before positions", layers(five, fivePositions), Kind::flowLM,
         "PocketTTS layer-key discovery on m: expected 6 cache outputs, found 5"},
        {"positions", layers(six, fivePositions), Kind::conditioner,
         "PocketTTS layer-key discovery on m: 6 cache outputs but 5 position outputs"},
        {"positions before flow outputs", layers(six, fivePositions), Kind::flowLM,
         "PocketTTS layer-key discovery on m: 6 cache outputs but 5 position outputs"},
        {"no logit", layers(six, sixPositions, {tensor("t", transformer)}), Kind::flowLM,
         "PocketTTS m missing flowlm outputs (transformer=true, eos=false)"},
        {"neither", layers(six, sixPositions), Kind::flowLM,
         "PocketTTS m missing flowlm outputs (transformer=false, eos=false)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe<Error>([&] { PocketTtsLayerKeys::discover(c.description, c.kind, 6, "m"); }), c.text);
    }
    // The same outputs fail above as a flow LM for want of a logit, but a conditioner needs
    // neither flow output.
    EXPECT_NO_THROW(PocketTtsLayerKeys::discover(layers(six, sixPositions, {tensor("t", transformer)}),
                                                 Kind::conditioner, 6, "m"));
}

TEST(PocketTtsLayerKeys, NeuralEngineNames) {
    // These names are built from the layer count alone, numbered from 0, with no model description
    // to search. Keys and values have separate caches, so two layers give two names in each list.
    const auto flow = PocketTtsLayerKeys::aneKeys(2, Kind::flowLM);
    EXPECT_EQ(flow.cacheKeys, (Names{"new_k_cache0", "new_k_cache1"}));
    EXPECT_EQ(flow.vCacheKeys, (Names{"new_v_cache0", "new_v_cache1"}));
    EXPECT_EQ(flow.positionKeys, (Names{"new_position0", "new_position1"}));
    EXPECT_EQ(flow.transformerOut, "transformer_out");
    EXPECT_EQ(flow.eosLogit, "is_eos");
    const auto conditioner = PocketTtsLayerKeys::aneKeys(2, Kind::conditioner);
    EXPECT_EQ(conditioner.cacheKeys, flow.cacheKeys);
    // The conditioner shares the cache names but leaves the flow-LM outputs unset, as it does in
    // discovery.
    EXPECT_FALSE(conditioner.transformerOut);
    EXPECT_FALSE(conditioner.eosLogit);
    // Zero layers give empty lists, not an error.
    EXPECT_TRUE(PocketTtsLayerKeys::aneKeys(0, Kind::flowLM).cacheKeys.empty());
}

TEST(PocketTtsMimiKeys, PairingByNameAndByShape) {
    platform::ModelDescription decoder;
    // The two convolution states share the shape [1, 512, 6], so shape alone cannot tell them
    // apart. The attention cache has an output of the same name but a different shape, which shows
    // that a name match wins.
    decoder.inputs = {tensor("latent", {1, 1, 32}), tensor("attn0_cache", {2, 1, 8, 250, 64}),
                      tensor("conv0_first", {1}), tensor("conv0_prev", {1, 512, 6}),
                      tensor("res0_conv0_prev", {1, 512, 6}), tensor("extra", {3})};
    decoder.outputs = {tensor("var_12", {1, 512, 6}), tensor("attn0_cache", {9}), tensor("var_9", {1, 512, 6}),
                       tensor("audio_a", audio), tensor("audio_b", audio), tensor("var_3", {1}),
                       tensor("unused", {7})};
    const auto keys = PocketTtsMimiKeys::discover(decoder);
    // Of two outputs with the audio shape the first is taken, unlike the transformer output, where
    // the last one is.
    EXPECT_EQ(keys.audioOutput, "audio_a");
    using Pair = PocketTtsMimiKeys::StatePair;
    // Outputs of equal shape are handed out by trailing number, not in the order declared: var_9
    // goes to conv0_prev and var_12 to res0_conv0_prev, although var_12 is listed first. The
    // mapping has its own order too, with conv0_prev ahead of conv0_first, the reverse of the
    // inputs.
    EXPECT_EQ(keys.stateMapping, (std::vector<Pair>{{"attn0_cache", "attn0_cache"},
                                                    {"conv0_prev", "var_9"},
                                                    {"conv0_first", "var_3"},
                                                    {"res0_conv0_prev", "var_12"}}));
    EXPECT_FALSE(keys.stateShapes.contains("latent"));
    // An input such as "extra" keeps its recorded shape but is not paired, and having no matching
    // output is no error for it.
    EXPECT_TRUE(keys.stateShapes.contains("extra"));

    using Error = PocketTtsMimiKeys::DiscoveryError;
    auto unmatched = decoder;
    // conv0_prev takes the remaining var_9 first, so the error names the later state.
    unmatched.outputs.erase(unmatched.outputs.begin());  // var_12 gone: res0_conv0_prev has no partner
    EXPECT_EQ(describe<Error>([&] { PocketTtsMimiKeys::discover(unmatched); }),
              "PocketTTS Mimi decoder: no output of shape [1, 512, 6] for state input 'res0_conv0_prev'");
    auto silent = unmatched;
    // This description now lacks both the audio output and a state partner; the audio message
    // shows that the audio check comes before the pairing.
    std::erase_if(silent.outputs, [](const auto& output) { return output.shape == audio; });
    EXPECT_EQ(describe<Error>([&] { PocketTtsMimiKeys::discover(silent); }),
              "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output");
}
