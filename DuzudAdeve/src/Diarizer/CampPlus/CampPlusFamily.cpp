/*
 * Checks the options, then builds an embedder around CAM++ models, which are downloaded first when
 * not yet installed.
 */
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusFamily.h"

namespace DuzudAdeve {

std::unique_ptr<CampPlusEmbedder> makeCampPlusFamily(const CampPlusFamilyOptions& options) {
    options.config.validate();
    return std::make_unique<CampPlusEmbedder>(
        CampPlusModels::downloadAndLoad(options.progressHandler, options.config.modelsRoot));
}

}  // namespace DuzudAdeve
