/*
 * Maps each recogniser version to its printable name, its model dimensions and the repository it
 * belongs to, through stateless functions that depend on the enum value alone.
 */
#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"

namespace DuzudAdeve {

std::string_view caseName(AsrModelVersion version) {
    switch (version) {
        case AsrModelVersion::v2:
            return "v2";
        case AsrModelVersion::v3:
            return "v3";
        case AsrModelVersion::redux:
            return "redux";
        case AsrModelVersion::ultra:
            return "ultra";
        case AsrModelVersion::tdtCtc110m:
            return "tdtCtc110m";
        case AsrModelVersion::tdtJa:
            return "tdtJa";
    }
    // Reached only for a value outside the listed cases. With no default label, compilers can warn
    // when a new enumerator is not handled.
    return "unknown";
}

bool isV3Family(AsrModelVersion version) {
    return version == AsrModelVersion::v3 || version == AsrModelVersion::redux || version == AsrModelVersion::ultra;
}

// The chained tests have no such guard: a new version silently gets 2 layers here, blank id 1024,
// hidden size 1024 and no fused encoder, so check each function when adding one.
int decoderLayers(AsrModelVersion version) {
    return version == AsrModelVersion::tdtCtc110m ? 1 : 2;
}

int blankId(AsrModelVersion version) {
    if (isV3Family(version)) return 8192;
    if (version == AsrModelVersion::tdtJa) return 3072;
    return 1024;
}

int encoderHiddenSize(AsrModelVersion version) {
    return version == AsrModelVersion::tdtCtc110m ? 512 : 1024;
}

bool hasFusedEncoder(AsrModelVersion version) {
    return version == AsrModelVersion::tdtCtc110m;
}

Repo repository(AsrModelVersion version) {
    switch (version) {
        case AsrModelVersion::v2:
            return Repo::parakeetV2;
        case AsrModelVersion::v3:
            return Repo::parakeetV3;
        case AsrModelVersion::redux:
            return Repo::parakeetRedux;
        case AsrModelVersion::ultra:
            return Repo::parakeetUltra;
        case AsrModelVersion::tdtCtc110m:
            return Repo::parakeetTdtCtc110m;
        case AsrModelVersion::tdtJa:
            return Repo::parakeetJa;
    }
    return Repo::parakeetV3;
}

}  // namespace DuzudAdeve
