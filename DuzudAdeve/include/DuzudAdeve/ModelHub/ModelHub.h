#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/CacheFolderLock.h"
#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/HFTreeLister.h"
#include "DuzudAdeve/ModelHub/HTTPSession.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Where one model set lives: on the hub (remote path, optional sub-folder, revision) and on disk
// (its folder name under the models root).
struct HubRepository {
    std::string folderName;
    std::string remotePath;
    std::optional<std::string> subPath;
    std::string revision = "main";
    bool operator==(const HubRepository&) const = default;
};

// Getting model repositories from the hub onto the disk, and loading them with one repair.
// Every operation that changes or loads a cache folder holds that folder's CacheFolderLock.
namespace ModelHub {

bool offlineMode();
void setOfflineMode(bool offline);
const HTTPSession& session();

// Which listed entries belong to the requested model set (patterns end with "/").
HFTreeLister::IncludeRule repoIncludeRule(const std::optional<std::string>& subPath,
                                          const std::vector<std::string>& patterns);

// Makes `requiredNames` present in "<to>/<folderName>", file after file, reporting 0 ... 0.5.
void download(const HubRepository& repo, const std::filesystem::path& to, const std::set<std::string>& requiredNames,
              const DownloadConfig& config = DownloadConfig::standard(),
              const DownloadProgressHandler& progressHandler = {},
              const std::optional<SessionConfiguration>& configuration = std::nullopt, std::stop_token stop = {});

// Every file below `subdirectory` of the repository into the repository folder `to`, up to
// config.maxConcurrentFiles at a time, reporting 0 ... 1. `shouldSkip` leaves out paths (and folders).
// The trailing arguments have defaults so that (repo, "sub", folder) is this download: without them
// it would convert into the repository download with "sub" as its folder and `folder` as variant.
void download(const HubRepository& repo, const std::string& subdirectory, const std::filesystem::path& to,
              const DownloadConfig& config = DownloadConfig::standard(),
              const DownloadProgressHandler& progressHandler = {},
              const std::function<bool(const std::string&)>& shouldSkip = {},
              const std::optional<SessionConfiguration>& configuration = std::nullopt, std::stop_token stop = {});

// One request with the hub token; the response whatever its status.
platform::HttpResponse fetchWithAuth(const std::string& url, std::stop_token stop = {},
                                     const DownloadConfig& config = DownloadConfig::standard());
// A small file in memory, with retries and checks.
std::string fetchFile(const std::string& url, const std::string& description, int maxAttempts = 4,
                      double minBackoff = 1.0, std::stop_token stop = {},
                      const DownloadConfig& config = DownloadConfig::standard());

void clearCache(const HubRepository& repo, const std::filesystem::path& directory);
void clearAllCaches();

// The folder's revision marker decides whether everything is pending; else the incomplete names.
std::vector<std::string> pendingFiles(const HubRepository& repo, const std::filesystem::path& directory,
                                      const std::set<std::string>& requiredFiles);

// Ensures the cache holds `requiredFiles` (downloading `downloadNames` when not), then runs `load`.
// A failed load that is neither offline, cancelled nor transient purges the folder, downloads and
// loads once more; a second failure logs a size diagnosis against the hub before it is thrown.
void loadWithRecovery(const HubRepository& repo, const std::filesystem::path& directory,
                      const std::set<std::string>& requiredFiles, const std::set<std::string>& downloadNames,
                      const DownloadConfig& config, const DownloadProgressHandler& progressHandler,
                      const std::function<void()>& load, std::stop_token stop = {});

template <class T>
T loadWithRecovery(const HubRepository& repo, const std::filesystem::path& directory,
                   const std::set<std::string>& requiredFiles, const std::set<std::string>& downloadNames,
                   const DownloadConfig& config, const DownloadProgressHandler& progressHandler,
                   const std::function<T()>& load, std::stop_token stop = {}) {
    std::optional<T> result;
    loadWithRecovery(
        repo, directory, requiredFiles, downloadNames, config, progressHandler, [&] { result.emplace(load()); }, stop);
    return std::move(*result);
}

using LoadedModels = std::map<std::string, std::shared_ptr<platform::NeuralModel>>;

// Loads compiled model bundles by name (in order), downloading first when the cache lacks any of
// `requiredNames` or `modelNames`; reports 0.5 ... 1 while loading. Same one-time repair as above.
LoadedModels loadModels(const HubRepository& repo, const std::vector<std::string>& modelNames,
                        const std::filesystem::path& directory, platform::ComputeUnits computeUnits,
                        const std::set<std::string>& requiredNames,
                        const DownloadConfig& config = DownloadConfig::standard(),
                        const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});

// Compares local sizes with the hub's listing (under `config`'s watchdog) and logs the verdict; never throws.
void logLoadFailureSizeDiagnosis(const HubRepository& repo, const std::filesystem::path& directory,
                                 const std::set<std::string>& requiredFiles,
                                 const DownloadConfig& config = DownloadConfig::standard());

// Name lists in messages: ["a", "b"].
std::string quotedList(const std::vector<std::string>& names);

// The package's repositories: hub path, sub-folder, revision and folder name from the Repo table, and
// the required files from ModelNames::getRequiredModelNames for the variant.
HubRepository hubRepository(Repo repo);

void download(Repo repo, const std::filesystem::path& to, const std::optional<std::string>& variant = std::nullopt,
              const std::set<std::string>& additionalModelNames = {},
              const DownloadConfig& config = DownloadConfig::standard(),
              const DownloadProgressHandler& progressHandler = {},
              const std::optional<SessionConfiguration>& configuration = std::nullopt, std::stop_token stop = {});
void download(Repo repo, const std::string& subdirectory, const std::filesystem::path& to,
              const DownloadConfig& config = DownloadConfig::standard(),
              const DownloadProgressHandler& progressHandler = {},
              const std::function<bool(const std::string&)>& shouldSkip = {},
              const std::optional<SessionConfiguration>& configuration = std::nullopt, std::stop_token stop = {});
void loadWithRecovery(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& requiredFiles,
                      const std::optional<std::string>& variant, const DownloadConfig& config,
                      const DownloadProgressHandler& progressHandler, const std::function<void()>& load,
                      std::stop_token stop = {});
template <class T>
T loadWithRecovery(Repo repo, const std::filesystem::path& directory, const std::set<std::string>& requiredFiles,
                   const std::optional<std::string>& variant, const DownloadConfig& config,
                   const DownloadProgressHandler& progressHandler, const std::function<T()>& load,
                   std::stop_token stop = {}) {
    std::optional<T> result;
    loadWithRecovery(
        repo, directory, requiredFiles, variant, config, progressHandler, [&] { result.emplace(load()); }, stop);
    return std::move(*result);
}
LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames, const std::filesystem::path& directory,
                        platform::ComputeUnits computeUnits, const std::optional<std::string>& variant = std::nullopt,
                        const DownloadConfig& config = DownloadConfig::standard(),
                        const DownloadProgressHandler& progressHandler = {}, std::stop_token stop = {});
void clearCache(Repo repo, const std::filesystem::path& directory);
void logLoadFailureSizeDiagnosis(Repo repo, const std::filesystem::path& directory,
                                 const std::set<std::string>& requiredFiles);

}  // namespace ModelHub

}  // namespace DuzudAdeve
