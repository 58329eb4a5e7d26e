#pragma once
// What the family's tests reach of the manager: the loaded set, the loader and the logger.
#include <functional>
#include <string>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsManager.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsSynthesizer.h"

namespace DuzudAdeve {

struct NeuTtsManagerInternals {
    using Loader = std::function<NeuTtsModels(const DownloadProgressHandler&, std::stop_token)>;

    // None until a load succeeded.
    static std::shared_ptr<const NeuTtsModels> models(const NeuTtsManager& manager);
    // Replaces the hub-and-runtime load (scripted models); `cache` is the decode state's shape.
    static void setLoader(NeuTtsManager& manager, Loader loader,
                          NeuTtsSynthesizer::CacheShape cache = NeuTtsSynthesizer::modelCache);
    static void setLogger(NeuTtsManager& manager, AppLogger logger);
    // "Synthesized 2.40s (120 codes): prefill 80ms, decode 9.1ms/token, codec 40ms".
    static std::string timingLine(const NeuTtsSynthesizer::Result& result);
};

}  // namespace DuzudAdeve
