/*
 * Keeps named feature arrays in a map and answers lookups by name, so that one model's output can
 * be offered as another's input. Each chain() reads one output from a source provider and files it
 * under the input name the next model expects; if the source lacks that output, no provider is
 * built. The diarizer's provider can also carry additional features, or pair waveforms with masks
 * for a batch.
 */
#include "DuzudAdeve/Shared/ZeroCopyFeatureProvider.h"

#include <algorithm>

namespace DuzudAdeve {

using platform::FeatureMap;
using platform::MultiArray;

namespace {
std::set<std::string> namesOf(const FeatureMap& features) {
    std::set<std::string> names;
    for (const auto& [name, _] : features) names.insert(name);
    return names;
}

// An unknown name is an ordinary empty answer here, which chain() relies on to notice an absent
// output.
std::optional<MultiArray> valueIn(const FeatureMap& features, std::string_view name) {
    auto it = features.find(name);
    if (it == features.end()) return std::nullopt;
    return it->second;
}
}  // namespace

std::set<std::string> ZeroCopyFeatureProvider::featureNames() const {
    return namesOf(features_);
}
std::optional<MultiArray> ZeroCopyFeatureProvider::featureValue(std::string_view name) const {
    return valueIn(features_, name);
}

std::optional<ZeroCopyFeatureProvider> ZeroCopyFeatureProvider::chain(const platform::FeatureProvider& source,
                                                                      std::string_view outputName,
                                                                      std::string_view inputName) {
    auto value = source.featureValue(outputName);
    if (!value) return std::nullopt;
    // The new provider offers this single entry; the source's other features are not carried over.
    return ZeroCopyFeatureProvider(FeatureMap{{std::string(inputName), *value}});
}

std::set<std::string> ZeroCopyDiarizerFeatureProvider::featureNames() const {
    return namesOf(features_);
}
std::optional<MultiArray> ZeroCopyDiarizerFeatureProvider::featureValue(std::string_view name) const {
    return valueIn(features_, name);
}

std::optional<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(
    const platform::FeatureProvider& source, std::string_view outputName, std::string_view inputName,
    FeatureMap additionalFeatures) {
    auto value = source.featureValue(outputName);
    if (!value) return std::nullopt;
    // The chained value wins over an entry of the same name already in additionalFeatures.
    additionalFeatures.insert_or_assign(std::string(inputName), *value);
    return ZeroCopyDiarizerFeatureProvider(std::move(additionalFeatures));
}

std::vector<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::batchProvider(
    const std::vector<MultiArray>& waveforms, const std::vector<MultiArray>& masks) {
    std::vector<ZeroCopyDiarizerFeatureProvider> providers;
    // Inputs pair up by index and the longer list's tail is dropped: 3 waveforms with 2 masks give
    // 2 providers.
    const std::size_t n = std::min(waveforms.size(), masks.size());
    providers.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        providers.emplace_back(FeatureMap{{"waveform", waveforms[i]}, {"mask", masks[i]}});
    }
    return providers;
}

}  // namespace DuzudAdeve
