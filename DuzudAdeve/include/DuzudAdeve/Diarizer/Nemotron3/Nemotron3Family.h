#pragma once
#include <memory>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"

namespace DuzudAdeve {

// The Nemotron 3 diarizer behind the diarizer front door (registry id "nemotron3"): the `fast`
// preset fetched through the model hub into the options' models root, a whole recording in one run.
// Speakers are "S1" ... "S8" by slot; turns are the runs above 0.5 lasting 50 ms or more, each
// scored by its mean probability.
std::unique_ptr<OfflineDiarizer> makeNemotron3Family(const DiarizerOptions& options);

}  // namespace DuzudAdeve
