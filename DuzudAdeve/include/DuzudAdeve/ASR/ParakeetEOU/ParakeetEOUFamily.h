#pragma once
#include <memory>

#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"

namespace DuzudAdeve {

// The end-of-utterance recogniser's front door: the configuration validated, an unloaded recogniser
// (loadModels() fetches its chunk size's set). A streaming recogniser stands behind no shared door:
// the streaming interface it implements is its door.
struct ParakeetEOUFamilyOptions {
    StreamingEouConfig config;
};

std::unique_ptr<StreamingEouAsrManager> makeParakeetEOUFamily(const ParakeetEOUFamilyOptions& options);

}  // namespace DuzudAdeve
