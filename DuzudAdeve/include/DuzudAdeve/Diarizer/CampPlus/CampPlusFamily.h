#pragma once
#include <memory>

#include "DuzudAdeve/Diarizer/CampPlus/CampPlusConfig.h"
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusEmbedder.h"

namespace DuzudAdeve {

// The speaker embedder's front door: the configuration validated, then the models fetched through
// the hub when absent and loaded.
struct CampPlusFamilyOptions {
    CampPlusConfig config;
    DownloadProgressHandler progressHandler;
};

std::unique_ptr<CampPlusEmbedder> makeCampPlusFamily(const CampPlusFamilyOptions& options);

}  // namespace DuzudAdeve
