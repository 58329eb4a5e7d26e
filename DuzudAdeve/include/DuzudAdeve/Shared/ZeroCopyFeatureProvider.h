#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/neural/FeatureProvider.h"

namespace DuzudAdeve {

// Hands a fixed map of ready-made arrays to a model without copying them.
class ZeroCopyFeatureProvider : public platform::FeatureProvider {
public:
    explicit ZeroCopyFeatureProvider(platform::FeatureMap features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<platform::MultiArray> featureValue(std::string_view name) const override;
    const platform::FeatureMap& features() const { return features_; }

    // One model's output as the next model's input: a provider whose only feature is the value of
    // `outputName`, named `inputName`; none when the source lacks the output.
    static std::optional<ZeroCopyFeatureProvider> chain(const platform::FeatureProvider& source,
                                                        std::string_view outputName, std::string_view inputName);

private:
    platform::FeatureMap features_;
};

// The diarizers' provider: the same, plus chaining next to further features and batches of
// waveform-and-mask inputs.
class ZeroCopyDiarizerFeatureProvider : public platform::FeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(platform::FeatureMap features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<platform::MultiArray> featureValue(std::string_view name) const override;
    const platform::FeatureMap& features() const { return features_; }

    // `additionalFeatures` with the chained value set under `inputName` (replacing one of that name).
    static std::optional<ZeroCopyDiarizerFeatureProvider> chain(const platform::FeatureProvider& source,
                                                                std::string_view outputName, std::string_view inputName,
                                                                platform::FeatureMap additionalFeatures = {});
    // One provider per position of the shorter list, with "waveform" and "mask".
    static std::vector<ZeroCopyDiarizerFeatureProvider> batchProvider(
        const std::vector<platform::MultiArray>& waveforms, const std::vector<platform::MultiArray>& masks);

private:
    platform::FeatureMap features_;
};

}  // namespace DuzudAdeve
