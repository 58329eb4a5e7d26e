#pragma once
// What the family's tests reach of the manager: its store and synthesizer.
#include <memory>

#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Manager.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ModelStore.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3Synthesizer.h"

namespace DuzudAdeve {

struct Supertonic3ManagerInternals {
    static std::shared_ptr<Supertonic3ModelStore> store(const Supertonic3Manager& manager);
    static std::shared_ptr<const Supertonic3Synthesizer> synthesizer(const Supertonic3Manager& manager);
};

}  // namespace DuzudAdeve
