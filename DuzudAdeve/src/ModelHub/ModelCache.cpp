#include "DuzudAdeve/ModelHub/ModelCache.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/ModelHub/FileSystem.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Text.h"
#include "platform/neural/NeuralModel.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::ModelCache {

namespace {

// The hub, the cache and the downloads share the downloader's "DownloadUtils" logger.
using FileDownloader::logger;

bool holdsPartialDownload(const fs::path& bundle) {
    std::error_code ec;
    fs::recursive_directory_iterator it(bundle, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        if (it->path().extension() == ".partial") return true;
    }
    return false;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

std::vector<std::string> incompleteFiles(const fs::path& folder, const std::set<std::string>& requiredFiles) {
    std::vector<std::string> incomplete;
    for (const auto& name : requiredFiles) {
        fs::path item = folder / name;
        if (name.ends_with(".mlmodelc")) {
            try {
                validateCompiledModelLayout(item, name);
            } catch (const FileError&) {
                incomplete.push_back(name);
                continue;
            }
            if (holdsPartialDownload(item)) incomplete.push_back(name);
            continue;
        }
        if (!fileSystem::itemExists(item)) incomplete.push_back(name);
    }
    return sorted(incomplete);
}

bool isCacheComplete(const fs::path& folder, const std::set<std::string>& requiredFiles) {
    return incompleteFiles(folder, requiredFiles).empty();
}

std::vector<std::string> missingModels(const fs::path& folder, const std::set<std::string>& models) {
    std::vector<std::string> missing;
    for (const auto& name : models) {
        if (!fileSystem::itemExists(folder / name)) missing.push_back(name);
    }
    return sorted(missing);
}

bool allModelsExist(const fs::path& folder, const std::set<std::string>& models) {
    return missingModels(folder, models).empty();
}

void verifyModelsPresent(const fs::path& folder, const std::set<std::string>& models) {
    auto missing = missingModels(folder, models);
    if (!missing.empty()) throw DownloadError::modelNotFound(missing.front());
}

void validateCompiledModelLayout(const fs::path& bundle, const std::string& name) {
    std::error_code ec;
    auto status = fs::status(bundle, ec);
    if (!fs::exists(status)) throw FileError(FileError::Kind::noSuchFile, bundle, "Model file not found: " + name);
    if (!fs::is_directory(status))
        throw FileError(FileError::Kind::corruptFile, bundle, "Model path is not a directory: " + name);
    // The model file inside the bundle is the neural layer's to name.
    fs::path inner = platform::modelFile(bundle);
    const std::string innerName = inner.filename().string();
    if (!fileSystem::itemExists(inner)) {
        logger().error("Missing " + innerName + " in " + name);
        throw FileError(FileError::Kind::corruptFile, inner, "Missing " + innerName + " in model: " + name);
    }
}

bool isStale(const fs::path& folder, const std::string& revision) {
    std::ifstream in(folder / kRevisionMarker, std::ios::binary);
    if (!in) return revision != "main";
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad()) return revision != "main";
    std::string text = content.str();
    if (!platform::text::isValidUTF8(text)) return true;
    return platform::text::trimmed(text) != revision;
}

void prepareForDownload(const fs::path& folder, const std::string& revision) {
    if (!isStale(folder, revision)) {
        fileSystem::createDirectories(folder);
        return;
    }
    if (fileSystem::itemExists(folder)) fileSystem::removeAll(folder);
    fileSystem::createDirectories(folder);
    if (revision != "main") platform::writeFileAtomically(folder / kRevisionMarker, revision + "\n");
}

void createDirectoryRobustly(const fs::path& directory, const fs::path& root) {
    std::error_code ec;
    fs::path inside = root.empty() ? fs::path() : directory.lexically_relative(root);
    const bool rooted = !inside.empty() && *inside.begin() != "..";
    // Above the cache the folders are the user's: links there (a symlinked home or data folder) are
    // followed and never touched.
    if (!rooted && fs::is_directory(fs::status(directory, ec))) return;
    fs::path partial = rooted ? root : (directory.is_absolute() ? fs::path("/") : fs::path());
    if (rooted) fileSystem::createDirectories(root);
    for (const auto& component : rooted ? inside : directory.relative_path()) {
        if (component.empty() || component == ".") continue;
        partial /= component;
        const auto own = fs::symlink_status(partial, ec);
        if (!fs::exists(own)) {
            fileSystem::createDirectories(directory);
            return;
        }
        if (fs::is_symlink(own)) {
            // Inside the cache a link could lead the download anywhere; above it, only a link to a
            // folder is a folder. Either way the link is the user's to mend, not ours to delete.
            if (!rooted && fs::is_directory(fs::status(partial, ec))) continue;
            throw FileError(FileError::Kind::corruptFile, partial,
                            "Refusing to create a folder through the link " + partial.string());
        }
        if (fs::is_directory(own)) continue;
        logger().warning("Removing file blocking directory creation: " + partial.string());
        fileSystem::removeAll(partial);
        fileSystem::createDirectory(partial);
    }
}

void purgeCorruptedCache(const fs::path& folder) {
    try {
        if (!fileSystem::itemExists(folder)) return;
        fileSystem::removeAll(folder);
        logger().info("Successfully deleted corrupted cache at " + folder.string());
    } catch (const std::exception& e) {
        logger().warning(std::string("Failed to delete cache: ") + e.what());
        logger().info("Will attempt to overwrite during re-download");
    }
}

std::vector<std::string> undersizedFiles(const std::vector<RemoteFile>& remote, const fs::path& folder,
                                         const std::optional<std::string>& subPath) {
    std::vector<std::string> lines;
    for (const auto& file : remote) {
        if (file.size < 1) continue;
        std::string relative = file.path;
        if (subPath && relative.size() > subPath->size() && relative.compare(0, subPath->size(), *subPath) == 0 &&
            relative[subPath->size()] == '/')
            relative = relative.substr(subPath->size() + 1);
        std::error_code ec;
        auto size = fs::file_size(folder / relative, ec);
        int64_t local = ec ? 0 : static_cast<int64_t>(size);
        if (local < file.size)
            lines.push_back(relative + " (" + std::to_string(local) + "/" + std::to_string(file.size) + " bytes)");
    }
    return sorted(lines);
}

}  // namespace DuzudAdeve::ModelCache
