#pragma once
// What the family's tests reach of the manager: its store and the cached English front end.
#include <memory>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelStore.h"

namespace DuzudAdeve {

struct KokoroAneManagerInternals {
    static std::shared_ptr<KokoroAneModelStore> store(const KokoroAneManager& manager);
    static bool hasEnglishPhonemizer(const KokoroAneManager& manager);
};

}  // namespace DuzudAdeve
