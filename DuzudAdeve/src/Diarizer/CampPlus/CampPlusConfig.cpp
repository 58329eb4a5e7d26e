/*
 * Rejects a relative modelsRoot by throwing; an unset one passes, and whether the folder exists is
 * not checked.
 */
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusConfig.h"

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

void CampPlusConfig::validate() const {
    if (modelsRoot && !modelsRoot->is_absolute()) {
        throw ASRError::invalidConfiguration("campPlusConfig.modelsRoot must be an absolute path, got \"" +
                                             modelsRoot->string() + "\"");
    }
}

}  // namespace DuzudAdeve
