#pragma once
#include <string_view>

namespace LorvanCore {

// The colour slot of a speaker, from the display name alone: the same name gets the same slot in
// every view, meeting and launch, and nothing is stored.
struct SpeakerPalette {
    SpeakerPalette() = delete;

    static constexpr int slotCount = 7;

    // The name as it stands: no trimming, case folding or normalisation.
    static int slot(std::string_view name);
};

}  // namespace LorvanCore
