#pragma once
// The LS-EEND family's private steps, for its own sources and tests; nothing outside the family
// includes this header.
#include <vector>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDModel.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDFeatureProvider.h"
#include "DuzudAdeve/src/Diarizer/LSEEND/LSEENDState.h"

namespace DuzudAdeve {

struct LSEENDInternals {
    static std::vector<float> predict(const LSEENDModel& model, LSEENDInput& input) { return model.predict(input); }
    // The diarizer's feature session (none before a model is attached) and its frame count.
    static LSEENDFeatureProvider* session(LSEENDDiarizer& diarizer);
    static std::int64_t framesFedToModel(const LSEENDDiarizer& diarizer);
};

}  // namespace DuzudAdeve
