#pragma once
#include <memory>

#include "DuzudAdeve/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.h"

namespace DuzudAdeve {

// The multilingual streaming recogniser's front door: an unloaded recogniser (load a folder from
// NemotronMultilingualVariants::downloadVariant). A streaming recogniser stands behind no shared door.
struct NemotronMultilingualFamilyOptions {
    NemotronMultilingualStreamOptions options;
};

std::unique_ptr<StreamingNemotronMultilingualAsrManager> makeNemotronMultilingualFamily(
    const NemotronMultilingualFamilyOptions& options);

}  // namespace DuzudAdeve
