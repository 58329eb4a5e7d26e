#pragma once
#include <memory>

#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"

namespace DuzudAdeve {

// The English Nemotron streaming recogniser's front door: the options validated, an unloaded
// recogniser (loadModels() fetches the requested chunk size's set). A streaming recogniser stands
// behind no shared door: the streaming interface it implements is its door.
struct NemotronStreamingFamilyOptions {
    StreamingNemotronOptions options;
};

std::unique_ptr<StreamingNemotronAsrManager> makeNemotronStreamingFamily(const NemotronStreamingFamilyOptions& options);

}  // namespace DuzudAdeve
