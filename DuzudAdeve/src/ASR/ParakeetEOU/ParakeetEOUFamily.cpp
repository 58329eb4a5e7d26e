/*
 * Validates the options' configuration, then builds the streaming recogniser from it, with no
 * models loaded yet.
 */
#include "DuzudAdeve/ASR/ParakeetEOU/ParakeetEOUFamily.h"

namespace DuzudAdeve {

std::unique_ptr<StreamingEouAsrManager> makeParakeetEOUFamily(const ParakeetEOUFamilyOptions& options) {
    options.config.validate();
    return std::make_unique<StreamingEouAsrManager>(options.config);
}

}  // namespace DuzudAdeve
