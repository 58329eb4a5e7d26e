#pragma once
// What the family's tests reach of the manager: its store, the cached English front end and the WAV
// writer (a test puts a failing one in its place; the real one fails only when memory runs out).
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelStore.h"

namespace DuzudAdeve {

struct KokoroAneManagerInternals {
    static std::shared_ptr<KokoroAneModelStore> store(const KokoroAneManager& manager);
    static bool hasEnglishPhonemizer(const KokoroAneManager& manager);
    using WavWriter = std::function<std::vector<std::uint8_t>(std::span<const float>, double sampleRate, bool normalize)>;
    static void setWavWriter(KokoroAneManager& manager, WavWriter writer);
};

}  // namespace DuzudAdeve
