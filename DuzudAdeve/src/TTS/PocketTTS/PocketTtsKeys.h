#pragma once
// The names of the conditioner's, flow-LM's and Mimi decoder's cache, position and state outputs,
// found once per loaded model from its description by shape and naming rules.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/LocalizedError.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

struct PocketTtsLayerKeys {
    enum class ModelKind { conditioner, flowLM };

    class DiscoveryError : public platform::LocalizedError {
    public:
        enum class Kind { shapeMismatch, positionMismatch, missingFlowLMOutputs };
        static DiscoveryError shapeMismatch(const std::string& model, std::int64_t expectedLayers,
                                            std::int64_t actualCaches);
        static DiscoveryError positionMismatch(const std::string& model, std::int64_t cacheCount,
                                               std::int64_t positionCount);
        static DiscoveryError missingFlowLMOutputs(const std::string& model, bool hasTransformer, bool hasEos);
        Kind kind() const { return kind_; }

    private:
        DiscoveryError(Kind kind, const std::string& description)
            : platform::LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };

    std::vector<std::string> cacheKeys;                  // joined layout: keys and values; split: keys
    std::optional<std::vector<std::string>> vCacheKeys;  // present only in the split layout
    std::vector<std::string> positionKeys;
    std::optional<std::string> transformerOut;  // flow LM only
    std::optional<std::string> eosLogit;        // flow LM only

    // Outputs by shape: caches [2, 1, 512, 16, 64], positions [1], and for the flow LM the transformer
    // output [1, 1, 1024] and the end-of-speech logit [1, 1, 1]. `modelName` labels the errors.
    static PocketTtsLayerKeys discover(const platform::ModelDescription& description, ModelKind kind,
                                       std::int64_t expectedLayers, const std::string& modelName);
    // The fixed names of the neural-engine bundles: new_k_cache<i>, new_v_cache<i>, new_position<i>.
    static PocketTtsLayerKeys aneKeys(std::int64_t layers, ModelKind kind);
    // The decimal number ending a name ("new_cache_12" → 12); none when it ends otherwise.
    static std::optional<std::int64_t> trailingNumber(std::string_view name);
    bool operator==(const PocketTtsLayerKeys&) const = default;
};

struct PocketTtsMimiKeys {
    class DiscoveryError : public platform::LocalizedError {
    public:
        enum class Kind { unmatchedStateInput, missingAudioOutput };
        static DiscoveryError unmatchedStateInput(const std::string& name, const std::vector<std::int64_t>& shape);
        static DiscoveryError missingAudioOutput();
        Kind kind() const { return kind_; }

    private:
        DiscoveryError(Kind kind, const std::string& description)
            : platform::LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };

    struct StatePair {
        std::string input;
        std::string output;  // becomes `input` at the next call
        bool operator==(const StatePair&) const = default;
    };

    std::string audioOutput;  // [1, 1, 1920]
    std::vector<StatePair> stateMapping;
    std::map<std::string, std::vector<std::int64_t>> stateShapes;  // every shaped input but "latent"

    static PocketTtsMimiKeys discover(const platform::ModelDescription& description);
};

}  // namespace DuzudAdeve
