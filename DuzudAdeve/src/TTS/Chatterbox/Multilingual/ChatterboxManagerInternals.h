#pragma once
// What the family's tests reach of the manager: the loaded set, the loader and the logger.
#include <functional>
#include <optional>
#include <string>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxManager.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSynthesizer.h"

namespace DuzudAdeve {

struct ChatterboxManagerInternals {
    using Loader = std::function<ChatterboxModels(const DownloadProgressHandler&, std::stop_token)>;

    // None until a load succeeded.
    static std::shared_ptr<const ChatterboxModels> models(const ChatterboxManager& manager);
    // Replaces the hub-and-runtime load (scripted models); `cache` is the decode state's shape.
    static void setLoader(ChatterboxManager& manager, Loader loader,
                          ChatterboxSynthesizer::CacheShape cache = ChatterboxSynthesizer::modelCache);
    static void setLogger(ChatterboxManager& manager, AppLogger logger);
    // "Synthesized 8.00s (200 tokens): prefill 85ms, decode 24.6ms/token, flow 310ms, vocoder 140ms".
    static std::string timingLine(const ChatterboxSynthesizer::Result& result);
};

}  // namespace DuzudAdeve
