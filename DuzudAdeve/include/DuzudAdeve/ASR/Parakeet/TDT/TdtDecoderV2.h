#pragma once
#include "DuzudAdeve/ASR/ASRConfig.h"

namespace DuzudAdeve {

// The recogniser configuration adapted to the version-2 model family (and the 110M model), whose
// blank token id is 1024. Those models are decoded by TdtDecoderV3 with this configuration.
struct TdtDecoderV2 {
    static constexpr int blankId = 1024;

    ASRConfig config;

    explicit TdtDecoderV2(const ASRConfig& config) : config(config) { this->config.tdtConfig.blankId = blankId; }
};

}  // namespace DuzudAdeve
