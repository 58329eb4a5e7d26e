#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/HFTreeLister.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Checks and repairs of one repository's local cache folder. Checks report through their results;
// operations that change the disk throw the platform's errors.
namespace ModelCache {

// A file error of the cache checks: code 4 (no such file) or 259 (corrupt file), with the examined path.
class FileError : public platform::LocalizedError {
public:
    enum class Kind { noSuchFile = 4, corruptFile = 259 };
    FileError(Kind kind, std::filesystem::path filePath, const std::string& description)
        : LocalizedError(description), kind_(kind), filePath_(std::move(filePath)) {}
    Kind kind() const { return kind_; }
    int code() const { return static_cast<int>(kind_); }
    const std::filesystem::path& filePath() const { return filePath_; }

private:
    Kind kind_;
    std::filesystem::path filePath_;
};

inline constexpr const char* kRevisionMarker = ".duzudadeve-revision";

bool isCacheComplete(const std::filesystem::path& folder, const std::set<std::string>& requiredFiles);
// Missing names, bundles without a loadable layout and bundles holding partial downloads; sorted.
std::vector<std::string> incompleteFiles(const std::filesystem::path& folder,
                                         const std::set<std::string>& requiredFiles);
std::vector<std::string> missingModels(const std::filesystem::path& folder, const std::set<std::string>& models);
bool allModelsExist(const std::filesystem::path& folder, const std::set<std::string>& models);
// Throws DownloadError::modelNotFound with the first missing name.
void verifyModelsPresent(const std::filesystem::path& folder, const std::set<std::string>& models);
// Throws FileError when the bundle is missing, not a folder, or lacks its model file.
void validateCompiledModelLayout(const std::filesystem::path& bundle, const std::string& name);

// Whether the folder's revision marker says it belongs to another revision than `revision`.
bool isStale(const std::filesystem::path& folder, const std::string& revision);
// Empties a stale folder (writing the marker for a revision other than "main"), creates it otherwise.
void prepareForDownload(const std::filesystem::path& folder, const std::string& revision);
// Creates the folder, removing plain files that stand where a folder must be. Links are never removed:
// one to a folder above `root` (the cache folder, when given) is followed, and any other link where a
// folder must be is refused with FileError (corruptFile).
void createDirectoryRobustly(const std::filesystem::path& directory, const std::filesystem::path& root = {});
// Deletes the folder; never throws.
void purgeCorruptedCache(const std::filesystem::path& folder);
// "<path> (<local>/<listed> bytes)" for each local file shorter than listed; sorted.
std::vector<std::string> undersizedFiles(const std::vector<RemoteFile>& remote, const std::filesystem::path& folder,
                                         const std::optional<std::string>& subPath);

}  // namespace ModelCache

}  // namespace DuzudAdeve
