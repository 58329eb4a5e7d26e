#pragma once
// What the family's tests reach of the manager: its store while ready.
#include <memory>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsManager.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsModelStore.h"

namespace DuzudAdeve {

struct LuxTtsManagerInternals {
    // None before initialize() and after cleanup().
    static std::shared_ptr<LuxTtsModelStore> store(const LuxTtsManager& manager);
};

}  // namespace DuzudAdeve
