/*
 * Hands model preparation and audio straight to a manager built with the package's default
 * configuration, giving it the models root received at construction.
 */
#include "LorvanVirel/OfflineDiarizerAdapter.h"

namespace LorvanVirel {

OfflineDiarizerAdapter::OfflineDiarizerAdapter(std::optional<std::filesystem::path> modelsRoot)
    : modelsRoot_(std::move(modelsRoot)), manager_(DuzudAdeve::OfflineDiarizerConfig::defaultConfig()) {}

void OfflineDiarizerAdapter::prepareModels() {
    manager_.prepareModels(modelsRoot_);
}

DiarizationResult OfflineDiarizerAdapter::process(std::span<const float> audio) {
    return manager_.process(audio);
}

}  // namespace LorvanVirel
