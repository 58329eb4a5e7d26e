#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/neural/MultiArray.h"

namespace platform {

// Named values handed to a model or returned by it. Arrays travel as handles: no element is copied.
using FeatureMap = std::map<std::string, MultiArray, std::less<>>;

// The runtime's feature-provider interface: a model reads its inputs by name through it.
class FeatureProvider {
public:
    virtual ~FeatureProvider() = default;
    virtual std::set<std::string> featureNames() const = 0;
    virtual std::optional<MultiArray> featureValue(std::string_view name) const = 0;
};

// A provider over a fixed map; predictions return one. `source` names who made it (a model) for
// the error of require().
class DictionaryFeatureProvider : public FeatureProvider {
public:
    DictionaryFeatureProvider() = default;
    explicit DictionaryFeatureProvider(FeatureMap features, std::string source = {});

    std::set<std::string> featureNames() const override;
    std::optional<MultiArray> featureValue(std::string_view name) const override;

    // The named array; a missing one throws NeuralError(missingOutput) naming the source and the name.
    const MultiArray& require(std::string_view name) const;

    const FeatureMap& features() const { return features_; }
    const std::string& source() const { return source_; }

private:
    FeatureMap features_;
    std::string source_;
};

}  // namespace platform
