#pragma once
// What the family's tests reach of the manager: the loaded set, the loader and the logger.
#include <functional>
#include <string>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoManager.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoSynthesizer.h"

namespace DuzudAdeve {

struct ChatterboxNanoManagerInternals {
    using Loader = std::function<ChatterboxNanoModels(const DownloadProgressHandler&, std::stop_token)>;

    // None until a load succeeded.
    static std::shared_ptr<const ChatterboxNanoModels> models(const ChatterboxNanoManager& manager);
    // Replaces the hub-and-runtime load (scripted models); `cache` is the decode state's shape.
    static void setLoader(ChatterboxNanoManager& manager, Loader loader,
                          ChatterboxNanoSynthesizer::CacheShape cache = ChatterboxNanoSynthesizer::modelCache);
    static void setLogger(ChatterboxNanoManager& manager, AppLogger logger);
    // "Synthesized 4.12s (103 tokens): prefill 40ms, decode 9.5ms/token, flow 120ms, vocoder 80ms".
    static std::string timingLine(const ChatterboxNanoSynthesizer::Result& result);
};

}  // namespace DuzudAdeve
