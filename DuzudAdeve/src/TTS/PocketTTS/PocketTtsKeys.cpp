/*
 * Works out which model output feeds which cache, position or state input, so that later calls can
 * look tensors up by name. The layer keys come either from matching output shapes and then sorting
 * the names by the numbers in them, or from a fixed naming scheme that reads no description. The
 * Mimi keys pair state inputs with outputs by equal name first, then by shape in a fixed order.
 * Both discoveries throw when the counts or shapes do not fit, and neither keeps any state between
 * calls.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsKeys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "platform/foundation/Characters.h"

namespace DuzudAdeve {
namespace {

using Shape = std::vector<std::int64_t>;
// Sort key for names that carry no usable number; being the largest value, it puts them after the
// numbered ones.
constexpr std::int64_t noKey = std::numeric_limits<std::int64_t>::max();

// Renders a shape for error texts: {1, 1, 1920} gives "[1, 1, 1920]", and an empty shape gives
// "[]".
std::string bracketed(const Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

// Accepts the text only if the whole of it is one number, with an optional leading plus: "12" and
// "+12" give 12, while "", "12a" and a value beyond 64 bits give nothing.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Maps a cache output name to its layer, on the footing that the numbers advance by two per layer:
// new_cache_1 gives 0, new_cache_3 gives 1, new_cache_5 gives 2. Text after a further underscore
// is ignored, so new_cache_3_x also gives 1. A name without the prefix or the number gives nothing
// and sorts last.
std::optional<std::int64_t> cacheLayerIndex(std::string_view name) {
    constexpr std::string_view prefix = "new_cache_";
    if (!name.starts_with(prefix)) return std::nullopt;
    auto rest = name.substr(prefix.size());
    rest = rest.substr(0, rest.find('_'));
    const auto number = parseDecimal(rest);
    if (!number) return std::nullopt;
    return (*number - 1) / 2;
}

// Numbered names first by number, then the others; ties by name. Stable.
template <class KeyFunction>
void sortByNumber(std::vector<std::string>& names, KeyFunction key) {
    // Comparing numbers rather than text keeps layer 10 behind layer 9, where plain string order
    // would put "10" first. The callers rely on this because a name's index in the sorted list
    // becomes its layer index.
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const auto keyA = key(a).value_or(noKey), keyB = key(b).value_or(noKey);
        if (keyA != keyB) return keyA < keyB;
        return a < b;  // UTF-8 byte order is code-point order
    });
}

// The order in which state inputs claim outputs of their shape. Where several inputs share a
// shape, this order alone decides which output each gets, so moving an entry can cross two states
// without raising an error. A state input whose name is not listed here gets no pair in the
// mapping.
constexpr std::array<std::string_view, 24> canonicalStateOrder{
    "upsample_partial", "attn0_cache",      "attn0_offset",     "attn1_cache",      "attn1_offset",
    "conv0_prev",       "conv0_first",      "convtr0_partial",  "res0_conv0_prev",  "res0_conv0_first",
    "res0_conv1_prev",  "res0_conv1_first", "convtr1_partial",  "res1_conv0_prev",  "res1_conv0_first",
    "res1_conv1_prev",  "res1_conv1_first", "convtr2_partial",  "res2_conv0_prev",  "res2_conv0_first",
    "res2_conv1_prev",  "res2_conv1_first", "conv_final_prev",  "conv_final_first"};

}  // namespace

// The factories tie each kind to its message; the constructor is private, so a kind cannot be
// thrown with another kind's text.
PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::shapeMismatch(const std::string& model,
                                                                                     std::int64_t expectedLayers,
                                                                                     std::int64_t actualCaches) {
    return {Kind::shapeMismatch, "PocketTTS layer-key discovery on " + model + ": expected " +
                                     std::to_string(expectedLayers) + " cache outputs, found " +
                                     std::to_string(actualCaches)};
}
PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::positionMismatch(const std::string& model,
                                                                                        std::int64_t cacheCount,
                                                                                        std::int64_t positionCount) {
    return {Kind::positionMismatch, "PocketTTS layer-key discovery on " + model + ": " + std::to_string(cacheCount) +
                                        " cache outputs but " + std::to_string(positionCount) + " position outputs"};
}
PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::missingFlowLMOutputs(const std::string& model,
                                                                                            bool hasTransformer,
                                                                                            bool hasEos) {
    return {Kind::missingFlowLMOutputs, "PocketTTS " + model + " missing flowlm outputs (transformer=" +
                                            (hasTransformer ? "true" : "false") + ", eos=" +
                                            (hasEos ? "true" : "false") + ")"};
}

// Walks back over the trailing numeric characters, then requires each of them to be an ASCII
// digit. The wider numeric test comes first so that a name ending in "²3" is rejected as a whole
// instead of being read as 3. A digit run too large for 64 bits also gives nothing.
std::optional<std::int64_t> PocketTtsLayerKeys::trailingNumber(std::string_view name) {
    const auto scalars = platform::text::scalars(name);
    std::size_t start = scalars.size();
    while (start > 0 && platform::text::isNumeric(scalars[start - 1])) --start;
    if (start == scalars.size()) return std::nullopt;
    std::string digits;
    for (std::size_t i = start; i < scalars.size(); ++i) {
        if (scalars[i] < U'0' || scalars[i] > U'9') return std::nullopt;  // fractions, other scripts
        digits += static_cast<char>(scalars[i]);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

PocketTtsLayerKeys PocketTtsLayerKeys::discover(const platform::ModelDescription& description, ModelKind kind,
                                                std::int64_t expectedLayers, const std::string& modelName) {
    // Shapes must match exactly, rank included: [1] is a position while [1, 1, 1] is a logit,
    // though both hold one element.
    static const Shape cacheShape{2, 1, 512, 16, 64}, positionShape{1}, transformerShape{1, 1, 1024},
        eosShape{1, 1, 1};
    std::vector<std::string> caches, positions;
    std::optional<std::string> transformer, eos;
    // The declared order stands in for the description's iteration order: the last of a shared
    // transformer or logit shape wins.
    for (const auto& output : description.outputs) {
        if (output.shape.empty()) continue;
        if (output.shape == cacheShape) caches.push_back(output.name);
        else if (output.shape == positionShape) positions.push_back(output.name);
        else if (output.shape == transformerShape) transformer = output.name;
        else if (output.shape == eosShape) eos = output.name;
    }
    // Caches and positions are sorted separately and by different rules, yet entry i of both lists
    // must mean the same layer, since they are later used side by side.
    sortByNumber(caches, cacheLayerIndex);
    sortByNumber(positions, trailingNumber);
    if (static_cast<std::int64_t>(caches.size()) != expectedLayers)
        throw DiscoveryError::shapeMismatch(modelName, expectedLayers, static_cast<std::int64_t>(caches.size()));
    // The check above has already shown that the cache count equals expectedLayers, so that value
    // is reported as the cache count.
    if (static_cast<std::int64_t>(positions.size()) != expectedLayers)
        throw DiscoveryError::positionMismatch(modelName, expectedLayers, static_cast<std::int64_t>(positions.size()));
    PocketTtsLayerKeys keys;
    keys.cacheKeys = std::move(caches);
    keys.positionKeys = std::move(positions);
    // For the conditioner, outputs of these two shapes are not required, and any that were found
    // are dropped, leaving both optionals empty.
    if (kind == ModelKind::flowLM) {
        if (!transformer || !eos)
            throw DiscoveryError::missingFlowLMOutputs(modelName, transformer.has_value(), eos.has_value());
        keys.transformerOut = transformer;
        keys.eosLogit = eos;
    }
    return keys;
}

PocketTtsLayerKeys PocketTtsLayerKeys::aneKeys(std::int64_t layers, ModelKind kind) {
    PocketTtsLayerKeys keys;
    // Created even when layers is zero, because the presence of this list, not its length, marks
    // the split layout.
    keys.vCacheKeys.emplace();
    for (std::int64_t i = 0; i < layers; ++i) {
        keys.cacheKeys.push_back("new_k_cache" + std::to_string(i));
        keys.vCacheKeys->push_back("new_v_cache" + std::to_string(i));
        keys.positionKeys.push_back("new_position" + std::to_string(i));
    }
    if (kind == ModelKind::flowLM) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "is_eos";
    }
    return keys;
}

PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::unmatchedStateInput(const std::string& name,
                                                                                         const Shape& shape) {
    return {Kind::unmatchedStateInput,
            "PocketTTS Mimi decoder: no output of shape " + bracketed(shape) + " for state input '" + name + "'"};
}
PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::missingAudioOutput() {
    return {Kind::missingAudioOutput, "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output"};
}

PocketTtsMimiKeys PocketTtsMimiKeys::discover(const platform::ModelDescription& description) {
    static const Shape audioShape{1, 1, 1920};
    PocketTtsMimiKeys keys;
    // The first output of the audio shape in declared order.
    const auto audio = std::find_if(description.outputs.begin(), description.outputs.end(),
                                    [](const auto& output) { return output.shape == audioShape; });
    if (audio == description.outputs.end()) throw DiscoveryError::missingAudioOutput();
    keys.audioOutput = audio->name;
    // Collects the inputs that carry state from call to call; "latent" is excluded as the
    // per-frame input, and inputs without a shape are passed over.
    for (const auto& input : description.inputs) {
        if (input.name != "latent" && !input.shape.empty()) keys.stateShapes[input.name] = input.shape;
    }
    std::map<std::string, bool> pairedByName;
    std::map<Shape, std::vector<std::string>> pools;
    for (const auto& output : description.outputs) {
        // Only the chosen audio output is held back, so another output of the same shape can still
        // serve as a state.
        if (output.name == keys.audioOutput) continue;
        // An output named like a state input is reserved for that input and kept out of the pools,
        // so that no other input of equal shape can take it.
        if (keys.stateShapes.contains(output.name)) pairedByName[output.name] = true;
        else if (!output.shape.empty()) pools[output.shape].push_back(output.name);
    }
    // Each pool is put in number order, so that "x_9" is handed out before "x_12" whatever order
    // the model declares them in.
    for (auto& [shape, names] : pools) sortByNumber(names, PocketTtsLayerKeys::trailingNumber);
    for (const auto canonical : canonicalStateOrder) {
        const std::string name(canonical);
        const auto shape = keys.stateShapes.find(name);
        // A listed state that this model does not have is skipped without consuming an output.
        if (shape == keys.stateShapes.end()) continue;
        if (pairedByName.contains(name)) {
            keys.stateMapping.push_back({name, name});
            continue;
        }
        auto pool = pools.find(shape->second);
        if (pool == pools.end() || pool->second.empty()) throw DiscoveryError::unmatchedStateInput(name, shape->second);
        keys.stateMapping.push_back({name, pool->second.front()});
        // Removing the name keeps one output from feeding two states. If two inputs share a shape
        // whose pool is {x_9, x_12}, the one earlier in the canonical order takes x_9 and the next
        // takes x_12; a third would find the pool empty and throw.
        pool->second.erase(pool->second.begin());
    }
    return keys;
}

}  // namespace DuzudAdeve
