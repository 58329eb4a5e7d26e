/*
 * Validates the configuration before building a `VadManager`, so a bad threshold throws before any
 * model is fetched or loaded.
 */
#include "DuzudAdeve/VAD/VADFamily.h"

namespace DuzudAdeve {

std::unique_ptr<VadManager> makeVADFamily(const VadFamilyOptions& options) {
    options.config.validate();
    if (options.modelDirectory)
        return std::make_unique<VadManager>(options.config, *options.modelDirectory, options.progressHandler);
    return std::make_unique<VadManager>(options.config, options.progressHandler);
}

}  // namespace DuzudAdeve
