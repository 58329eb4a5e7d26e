/*
 * Builds a streaming manager from one options object, calling the configuration's validate()
 * before anything is constructed. Loading models is left to the caller.
 */
#include "DuzudAdeve/ASR/ParakeetUnified/ParakeetUnifiedFamily.h"

namespace DuzudAdeve {

std::unique_ptr<StreamingUnifiedAsrManager> makeParakeetUnifiedFamily(const ParakeetUnifiedFamilyOptions& options) {
    options.config.validate();
    return std::make_unique<StreamingUnifiedAsrManager>(options.modelConfiguration, options.config,
                                                        options.encoderPrecision);
}

}  // namespace DuzudAdeve
