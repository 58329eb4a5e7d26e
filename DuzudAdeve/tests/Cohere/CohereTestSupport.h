#pragma once
#include "DuzudAdeve/ASR/Cohere/CohereMelConfig.h"
#include "platform/foundation/testing/TestPaths.h"

namespace DuzudAdeve::testing {

// The front end the Cohere models were built for.
inline CohereMelConfig cohereFrontEnd() { return CohereMelConfig::forCohereModels(); }

}  // namespace DuzudAdeve::testing
