#pragma once
#include <memory>

#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"

namespace DuzudAdeve {

// The chunked diarizer behind the offline diarizer's front door (family id "chunked"): the default
// configuration, its two models through the hub; speakers "1", "2", … as the database numbers them.
std::unique_ptr<OfflineDiarizer> makeChunkedDiarizerFamily(const DiarizerOptions& options);

}  // namespace DuzudAdeve
