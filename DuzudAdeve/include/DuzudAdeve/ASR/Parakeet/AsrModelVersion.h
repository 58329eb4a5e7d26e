#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/ModelHub/Repo.h"

namespace DuzudAdeve {

// The Parakeet model versions, each in its own hub repository.
enum class AsrModelVersion { v2, v3, redux, ultra, tdtCtc110m, tdtJa };

inline constexpr std::array<AsrModelVersion, 6> allAsrModelVersions = {
    AsrModelVersion::v2,    AsrModelVersion::v3,         AsrModelVersion::redux,
    AsrModelVersion::ultra, AsrModelVersion::tdtCtc110m, AsrModelVersion::tdtJa};

// The case name ("v2", "tdtCtc110m", ...), as log lines show the version.
std::string_view caseName(AsrModelVersion version);

bool isV3Family(AsrModelVersion version);        // v3, redux, ultra
int decoderLayers(AsrModelVersion version);      // recurrent layers of the prediction network
int blankId(AsrModelVersion version);            // the regular tokens take the ids below it
int encoderHiddenSize(AsrModelVersion version);  // width of one encoder output frame
bool hasFusedEncoder(AsrModelVersion version);   // the preprocessor also encodes (tdtCtc110m)
Repo repository(AsrModelVersion version);        // the hub repository holding the version

}  // namespace DuzudAdeve
