#pragma once
#include <string>

namespace DuzudAdeve {

// The model variant a LuxTTS manager loads: a folder of the repository holding the text encoder and
// the decoder ("gpu" or "ane"; another name is used as given). The engine's one configuration value.
struct LuxTtsModelVariant {
    std::string name;

    // The default: DUZUDADEVE_LUXTTS_VARIANT when it says "gpu" or "ane", else "gpu".
    static LuxTtsModelVariant standard();
    // Throws LuxTtsError::modelFileNotFound for a name that is not one folder inside the repository
    // (empty, ".", "..", or holding a slash or a NUL), since it becomes part of the files' paths.
    void validate() const;
};

}  // namespace DuzudAdeve
