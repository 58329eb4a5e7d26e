#pragma once
#include <filesystem>

namespace DuzudAdeve {

// The loaded Nemotron 3 diarization model and its cache rules.
class Nemotron3Models {
public:
    // Removes the Nemotron 3 repository folder when its release marker is missing, unreadable or
    // names another release than ModelNames::Nemotron3::weightsVersion. A failed removal throws
    // platform::PlatformError.
    static void discardStaleCache(const std::filesystem::path& repositoryFolder);
};

}  // namespace DuzudAdeve
