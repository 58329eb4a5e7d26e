#pragma once
#include <memory>

#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsConfig.h"
#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsManager.h"

namespace DuzudAdeve {

// The option scorer's front door: the configuration validated, then the model fetched through the hub
// when absent, loaded and checked. A scorer stands behind no shared door.
struct CuaS1FormsFamilyOptions {
    CuaS1FormsConfig config;
    DownloadProgressHandler progressHandler;
};

std::unique_ptr<CuaS1FormsManager> makeCuaS1FormsFamily(const CuaS1FormsFamilyOptions& options);

}  // namespace DuzudAdeve
