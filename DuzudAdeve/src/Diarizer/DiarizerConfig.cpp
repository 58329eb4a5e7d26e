#include "DuzudAdeve/Diarizer/DiarizerConfig.h"

namespace DuzudAdeve {

const DiarizerConfig& DiarizerConfig::defaultConfig() {
    static const DiarizerConfig config;
    return config;
}

}  // namespace DuzudAdeve
