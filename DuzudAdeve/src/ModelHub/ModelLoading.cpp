// Loading a repository's models with one purge-and-download repair, and the size diagnosis after that.
#include <cstdio>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/SystemInfo.h"
#include "DuzudAdeve/src/ModelHub/FileSystem.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::ModelHub {

namespace {

// The hub, the cache and the downloads share the downloader's "DownloadUtils" logger.
using FileDownloader::logger;

// The ensure step: nothing pending, offline refusal, or a download of what is missing.
void ensureFiles(const HubRepository& repo, const fs::path& directory, const std::set<std::string>& requiredFiles,
                 const std::set<std::string>& downloadNames, const DownloadConfig& config,
                 const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    const fs::path folder = directory / repo.folderName;
    auto pending = pendingFiles(repo, directory, requiredFiles);
    // The pending check covers requiredFiles alone, so a name found just in downloadNames can be
    // absent from disk without starting a download here.
    if (pending.empty()) {
        logger().info("Found " + repo.folderName + " locally, no download needed");
        return;
    }
    // Tested after the pending check, so offline mode still succeeds when every required file is
    // in place and refuses just when something would have to be fetched.
    if (offlineMode()) {
        logger().error("Offline mode: required models missing or incomplete at " + folder.string() + ": " +
                       quotedList(pending));
        throw DownloadError::modelMissing(repo.folderName, pending);
    }
    logger().info("Models missing or incomplete in cache at " + folder.string() + ": " + quotedList(pending));
    // Once a download is needed it asks for the union of both sets. With downloadNames {a, b} and
    // requiredFiles {b, c} the request is {a, b, c}, so a required file is fetched even if the
    // caller left it out of downloadNames.
    std::set<std::string> names = downloadNames;
    names.insert(requiredFiles.begin(), requiredFiles.end());
    download(repo, directory, names, config, progressHandler, std::nullopt, stop);
}

// The triage after a first failure: true when the cache is to be purged and everything tried again.
bool shouldRepair(const std::exception& error) {
    const std::string description = error.what();
    // This has to come before the other tests: offline, a purged folder could not be filled again,
    // so even a cache that failed to load is left on disk.
    if (offlineMode()) {
        logger().warning("Offline mode: load failed and re-download blocked. " + description);
        return false;
    }
    if (RetryPolicy::isCancellation(error)) {
        logger().info("Load cancelled; preserving model cache. " + description);
        return false;
    }
    // A transient network error says nothing bad about the files already fetched, so they stay for
    // a later call to resume from. The error itself goes back to the caller; no second attempt is
    // made here.
    if (RetryPolicy::isRetryable(error)) {
        logger().warning("Load failed with transient network error; preserving model cache for resume. " + description);
        return false;
    }
    logger().warning("First load failed: " + description);
    logger().info("Deleting cache and re-downloading\u2026");
    return true;
}

// Being noreturn, this lets loadModelsOnce call it in its offline branches and carry on below
// without an else: control reaches the download step just when online or when nothing is missing.
[[noreturn]] void refuseOffline(const HubRepository& repo, const fs::path& folder,
                                const std::vector<std::string>& pending) {
    logger().error("Offline mode: required models missing at " + folder.string() + ": " + quotedList(pending));
    throw DownloadError::modelMissing(repo.folderName, pending);
}

// One full attempt: settle whether the cache is usable, download if not, then load the models in
// the order given. It does no repair of its own; an exception leaves through loadModels, which
// decides on a retry. Models already loaded in a failed attempt are dropped with the local map, so
// the caller gets the complete map or an exception.
LoadedModels loadModelsOnce(const HubRepository& repo, const std::vector<std::string>& modelNames,
                            const fs::path& directory, platform::ComputeUnits computeUnits,
                            const std::set<std::string>& requiredNames, const DownloadConfig& config,
                            const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    fileSystem::createDirectories(directory);
    const fs::path folder = directory / repo.folderName;
    // Names that are required but not in modelNames are checked and downloaded too, though the
    // loop below loads just modelNames. The set removes names present in both.
    std::set<std::string> all = requiredNames;
    all.insert(modelNames.begin(), modelNames.end());
    const std::string revision = ModelRegistry::mapRevision(repo.remotePath, repo.revision);
    bool needsDownload = true;
    // Staleness is tested before existence because a folder can hold every file and still belong
    // to another revision. Online, a stale folder leaves needsDownload true; offline, the whole
    // set is reported as missing, since no file in it counts as current.
    if (ModelCache::isStale(folder, revision)) {
        if (offlineMode()) refuseOffline(repo, folder, {all.begin(), all.end()});
    } else if (ModelCache::allModelsExist(folder, all)) {
        logger().info("Found " + repo.folderName + " locally, no download needed");
        // The first half of the progress range belongs to the download. When it is skipped, the
        // handler is moved straight to 0.5 so that the loading half starts from the same point
        // either way.
        if (progressHandler) progressHandler(DownloadProgress{0.5, DownloadPhase::downloading(0, 0)});
        needsDownload = false;
    } else if (offlineMode()) {
        refuseOffline(repo, folder, ModelCache::missingModels(folder, all));
    }
    if (needsDownload) {
        logger().info("Models not found in cache at " + folder.string());
        download(repo, directory, all, config, progressHandler, std::nullopt, stop);
    }
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    LoadedModels models;
    const double count = static_cast<double>(modelNames.size());
    // Loading fills the range from 0.5 upwards, reported before each model starts: with four
    // models the values are 0.5, 0.625, 0.75 and 0.875, and 1.0 follows after the loop. An empty
    // modelNames makes count zero, but the division sits inside the loop and is then not reached.
    for (size_t i = 0; i < modelNames.size(); ++i) {
        const std::string& name = modelNames[i];
        const fs::path bundle = folder / name;
        // The layout check comes before the platform loader opens the bundle, so an exception
        // thrown here takes the same repair path as a failed load.
        ModelCache::validateCompiledModelLayout(bundle, name);
        if (progressHandler)
            progressHandler(
                DownloadProgress{0.5 + static_cast<double>(i) * 0.5 / count, DownloadPhase::compiling(name)});
        const auto started = std::chrono::steady_clock::now();
        auto model = platform::loadModel(bundle, configuration);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char elapsed[32];
        // Two decimals are kept, so 1234.567 ms is logged as 1234.57. The size argument bounds the
        // write to the buffer, whatever the duration.
        std::snprintf(elapsed, sizeof elapsed, "%.2f", ms);
        logger().info("Compiled model " + name + " in " + elapsed + " ms :: " + SystemInfo::summary());
        // A name listed twice is loaded twice, and the later model replaces the earlier one under
        // the same key.
        models[name] = std::move(model);
    }
    if (progressHandler) progressHandler(DownloadProgress{1.0, DownloadPhase::compiling("")});
    return models;
}

}  // namespace

// Runs at most two attempts. The download happens inside loadModelsOnce and so inside the try: a
// download failure is judged by shouldRepair just like a load failure. The second attempt has no
// repair after it; its exception always goes to the caller.
LoadedModels loadModels(const HubRepository& repo, const std::vector<std::string>& modelNames,
                        const fs::path& directory, platform::ComputeUnits computeUnits,
                        const std::set<std::string>& requiredNames, const DownloadConfig& config,
                        const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    SystemInfo::logOnce(logger());
    // The lock lives until the function returns or throws, so the first attempt, the purge and the
    // second attempt form one locked stretch. Releasing it between them would let another holder
    // meet a half-deleted folder. config.timers is dereferenced here and must be set.
    CacheFolderLock lock(directory / repo.folderName, *config.timers, stop);
    try {
        return loadModelsOnce(repo, modelNames, directory, computeUnits, requiredNames, config, progressHandler, stop);
    } catch (const std::exception& first) {
        // A bare throw passes on the original exception with its dynamic type, which callers need
        // to tell a cancellation from a DownloadError.
        if (!shouldRepair(first)) throw;
    }
    ModelCache::purgeCorruptedCache(directory / repo.folderName);
    try {
        return loadModelsOnce(repo, modelNames, directory, computeUnits, requiredNames, config, progressHandler, stop);
    } catch (const std::exception& second) {
        // A cancelled second attempt says nothing about file sizes, so the diagnosis, which needs
        // a remote listing, is left out.
        if (!RetryPolicy::isCancellation(second)) {
            std::set<std::string> all = requiredNames;
            all.insert(modelNames.begin(), modelNames.end());
            logLoadFailureSizeDiagnosis(repo, directory, all, config);
        }
        throw;
    }
}

// A stale folder reports the full required set without looking at the files, because files of
// another revision do not count even when complete. Otherwise just the incomplete ones come back,
// and an empty result means no download is needed.
std::vector<std::string> pendingFiles(const HubRepository& repo, const fs::path& directory,
                                      const std::set<std::string>& requiredFiles) {
    const fs::path folder = directory / repo.folderName;
    const std::string revision = ModelRegistry::mapRevision(repo.remotePath, repo.revision);
    if (ModelCache::isStale(folder, revision)) return {requiredFiles.begin(), requiredFiles.end()};
    return ModelCache::incompleteFiles(folder, requiredFiles);
}

// The variant for callers that load by themselves. The load callback can run twice, the second
// time after the folder was purged and filled again, so it must cope with being restarted after a
// partial failure and must not keep files from the first run open.
void loadWithRecovery(const HubRepository& repo, const fs::path& directory, const std::set<std::string>& requiredFiles,
                      const std::set<std::string>& downloadNames, const DownloadConfig& config,
                      const DownloadProgressHandler& progressHandler, const std::function<void()>& load,
                      std::stop_token stop) {
    SystemInfo::logOnce(logger());
    const fs::path folder = directory / repo.folderName;
    CacheFolderLock lock(folder, *config.timers, stop);
    // This first ensure step stands outside the try, so a failed download or an offline refusal
    // goes straight to the caller and never leads to a purge. Just an exception from load itself
    // can do that.
    ensureFiles(repo, directory, requiredFiles, downloadNames, config, progressHandler, stop);
    try {
        load();
        return;
    } catch (const std::exception& first) {
        if (!shouldRepair(first)) throw;
    }
    ModelCache::purgeCorruptedCache(folder);
    // After the purge the required files are gone, so this call downloads them again; without it
    // the second load would run on an empty folder.
    ensureFiles(repo, directory, requiredFiles, downloadNames, config, progressHandler, stop);
    try {
        load();
    } catch (const std::exception& second) {
        if (!RetryPolicy::isCancellation(second)) logLoadFailureSizeDiagnosis(repo, directory, requiredFiles, config);
        throw;
    }
}

// Compares the local files with the sizes in the remote listing and logs one of two verdicts:
// truncated files, or files that match and a cause that lies elsewhere. It just logs; the callers
// rethrow the load error after it.
void logLoadFailureSizeDiagnosis(const HubRepository& repo, const fs::path& directory,
                                 const std::set<std::string>& requiredFiles, const DownloadConfig& config) {
    if (offlineMode()) return;
    std::vector<std::string> targets;
    // Listed paths start at the repository root, while required names are relative to subPath.
    // With subPath "v3" the name "a.mlmodelc" becomes "v3/a.mlmodelc".
    for (const auto& name : requiredFiles) targets.push_back(repo.subPath ? *repo.subPath + "/" + name : name);
    auto under = [](const std::string& path, const std::string& prefix) {
        // The slash is part of the comparison, so "enc.mlmodelc/weights.bin" lies under
        // "enc.mlmodelc" but "enc.mlmodelc2" does not. A path is not under itself, hence the
        // separate equality test below.
        return path.compare(0, prefix.size() + 1, prefix + "/") == 0;
    };
    auto include = [&](const std::string& path, bool isDirectory) {
        for (const auto& t : targets) {
            if (t == path || under(path, t)) return true;
            // A directory above a target must be accepted as well, or the walk would stop before
            // reaching it: for the target "v3/a.mlmodelc" the directory "v3" passes, while a plain
            // file there would not.
            if (isDirectory && under(t, path)) return true;
        }
        return false;
    };
    std::vector<RemoteFile> listed;
    try {
        listed = HFTreeLister::listTree(repo.remotePath, ModelRegistry::mapRevision(repo.remotePath, repo.revision),
                                        repo.subPath.value_or(""), include,
                                        HFTreeLister::fetch(HFClient::session(), {}, config));
    } catch (const std::exception& e) {
        // The listing is a best effort. Its failure is logged and swallowed so that the caller
        // still rethrows the load error and not this one.
        logger().warning(std::string("Load-failure size diagnosis unavailable: ") + e.what());
        return;
    }
    auto lines = ModelCache::undersizedFiles(listed, directory / repo.folderName, repo.subPath);
    if (!lines.empty()) {
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) joined += (i ? ", " : "") + lines[i];
        logger().error("Load still failing and " + std::to_string(lines.size()) + " " + repo.folderName +
                       " file(s) are smaller than their published HuggingFace size \u2014 the cache is truncated; "
                       "clear it (ModelHub.clearCache) and re-download: " +
                       joined);
        return;
    }
    logger().error("Load still failing but all " + std::to_string(listed.size()) + " required " + repo.folderName +
                   " files match their published HuggingFace sizes \u2014 the download is intact and re-downloading "
                   "cannot fix this. The model likely cannot run on this hardware/OS (see issue #828); try a "
                   "different precision or variant.");
}

HubRepository hubRepository(Repo repo) {
    return HubRepository{folderName(repo), remotePath(repo), subPath(repo), std::string(revision(repo))};
}

// The enum overloads from here on turn a Repo into a HubRepository and forward. This one asks for
// the names the variant requires plus the additional ones, duplicates merged.
void download(Repo repo, const fs::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler, const std::optional<SessionConfiguration>& configuration,
              std::stop_token stop) {
    auto names = ModelNames::getRequiredModelNames(repo, variant);
    names.insert(additionalModelNames.begin(), additionalModelNames.end());
    download(hubRepository(repo), to, names, config, progressHandler, configuration, stop);
}

void download(Repo repo, const std::string& subdirectory, const fs::path& to, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler, const std::function<bool(const std::string&)>& shouldSkip,
              const std::optional<SessionConfiguration>& configuration, std::stop_token stop) {
    download(hubRepository(repo), subdirectory, to, config, progressHandler, shouldSkip, configuration, stop);
}

// The two sets play different parts: requiredFiles decides whether a download is needed, and the
// names derived from variant widen what is then fetched.
void loadWithRecovery(Repo repo, const fs::path& directory, const std::set<std::string>& requiredFiles,
                      const std::optional<std::string>& variant, const DownloadConfig& config,
                      const DownloadProgressHandler& progressHandler, const std::function<void()>& load,
                      std::stop_token stop) {
    loadWithRecovery(hubRepository(repo), directory, requiredFiles, ModelNames::getRequiredModelNames(repo, variant),
                     config, progressHandler, load, stop);
}

// The variant's required names are checked and downloaded along with modelNames, but the returned
// map holds just the models in modelNames.
LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                        platform::ComputeUnits computeUnits, const std::optional<std::string>& variant,
                        const DownloadConfig& config, const DownloadProgressHandler& progressHandler,
                        std::stop_token stop) {
    return loadModels(hubRepository(repo), modelNames, directory, computeUnits,
                      ModelNames::getRequiredModelNames(repo, variant), config, progressHandler, stop);
}

void clearCache(Repo repo, const fs::path& directory) {
    clearCache(hubRepository(repo), directory);
}

void logLoadFailureSizeDiagnosis(Repo repo, const fs::path& directory, const std::set<std::string>& requiredFiles) {
    logLoadFailureSizeDiagnosis(hubRepository(repo), directory, requiredFiles);
}

}  // namespace DuzudAdeve::ModelHub
