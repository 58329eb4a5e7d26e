#pragma once
// What the family's tests reach of the manager: its store.
#include <memory>

#include "DuzudAdeve/TTS/PocketTTS/PocketTtsManager.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsModelStore.h"

namespace DuzudAdeve {

struct PocketTtsManagerInternals {
    static std::shared_ptr<PocketTtsModelStore> store(const PocketTtsManager& manager);
};

}  // namespace DuzudAdeve
