/*
 * Validates the options before building the recogniser, so a rejected chunk size throws and
 * nothing is constructed.
 */
#include "DuzudAdeve/ASR/NemotronStreaming/NemotronStreamingFamily.h"

namespace DuzudAdeve {

std::unique_ptr<StreamingNemotronAsrManager> makeNemotronStreamingFamily(const NemotronStreamingFamilyOptions& options) {
    options.options.validate();
    return std::make_unique<StreamingNemotronAsrManager>(options.options);
}

}  // namespace DuzudAdeve
