#include "DuzudAdeve/ModelHub/HFTreeLister.h"

#include "platform/foundation/JsonLibrary.h"

#include <algorithm>
#include <set>

#include "DuzudAdeve/ModelHub/ContentDigest.h"
#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve::HFTreeLister {

namespace {

const AppLogger& logger() {
    static const AppLogger log("HFTreeLister");
    return log;
}

// A listing is untrusted input: these bound what one listing may cost, far above any real repository.
constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxPages = 1000;
constexpr std::size_t kMaxEntries = 100000;

// What the whole listing has seen, across its folders.
struct Walk {
    std::set<std::string> pages;
    std::set<std::string> folders;
    std::set<std::string> files;
    std::size_t entries = 0;
};

[[noreturn]] void refuse(const std::string& repo, const std::string& reason) {
    throw DownloadError::downloadFailed("the file list of " + repo,
                                        std::make_exception_ptr(platform::LocalizedError(reason)));
}

std::size_t depthOf(const std::string& path) {
    return 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

void listFolder(const std::string& repo, const std::string& revision, const std::string& subPath,
                const IncludeRule& include, const Fetch& fetch, std::vector<RemoteFile>& result, Walk& walk) {
    std::string relative = subPath.empty() ? "tree/" + revision : "tree/" + revision + "/" + subPath;
    std::string current = ModelRegistry::apiModels(repo, relative);
    std::size_t folderPages = 0;
    const std::string where = subPath.empty() ? "repo root" : subPath;
    while (!current.empty()) {
        if (!walk.pages.insert(current).second) {
            logger().warning("Pagination cursor for " + where + " repeats " + current + "; stopping after " +
                             std::to_string(folderPages) + " page(s).");
            break;
        }
        if (walk.pages.size() > kMaxPages)
            refuse(repo, "the listing runs past " + std::to_string(kMaxPages) + " pages");
        ++folderPages;
        auto response = fetch(current);
        const std::string& body = response.body;
        if (response.status == 429 || response.status == 503) {
            std::string status = std::to_string(response.status);
            throw DownloadError::rateLimited(
                response.status, subPath.empty()
                                     ? "Rate limited while listing files (HTTP " + status + ")"
                                     : "Rate limited while listing files in " + subPath + " (HTTP " + status + ")");
        }
        HFClient::validateJSONResponse(body, subPath);
        nlohmann::json json;
        try {
            json = nlohmann::json::parse(body);
        } catch (const std::bad_alloc&) {
            refuse(repo, "not enough memory to read the listing");
        }
        if (!json.is_array()) throw DownloadError::invalidResponse();
        for (const auto& entry : json) {
            if (!entry.is_object()) throw DownloadError::invalidResponse();
        }
        walk.entries += json.size();
        if (walk.entries > kMaxEntries)
            refuse(repo, "the listing names more than " + std::to_string(kMaxEntries) + " entries");
        for (const auto& entry : json) {
            auto path = entry.find("path");
            auto type = entry.find("type");
            if (path == entry.end() || !path->is_string() || type == entry.end() || !type->is_string()) continue;
            const std::string p = path->get<std::string>();
            const std::string t = type->get<std::string>();
            if (t != "directory" && t != "file") continue;
            if (!isSafeRelativePath(p)) {
                logger().warning("Skipping listed path outside the repository folder: " + p);
                continue;
            }
            if (t == "directory") {
                // A folder that names itself, or one outside the folder listed, would be listed forever.
                if (!subPath.empty() && p.rfind(subPath + "/", 0) != 0)
                    refuse(repo, "the listing of " + where + " names the folder " + p + ", which is not inside it");
                if (depthOf(p) > kMaxDepth)
                    refuse(repo, "folders nest deeper than " + std::to_string(kMaxDepth) + " levels");
                if (!walk.folders.insert(p).second) continue;  // listed twice: once is enough
                if (include(p, true)) listFolder(repo, revision, p, include, fetch, result, walk);
                continue;
            }
            if (!include(p, false)) continue;
            // Listed twice, a file would be fetched twice at once into one place.
            if (!walk.files.insert(p).second) continue;
            int64_t size = -1;
            auto s = entry.find("size");
            if (s != entry.end() && s->is_number_integer()) size = s->get<int64_t>();
            std::optional<std::string> lfsOid;
            auto lfs = entry.find("lfs");
            if (lfs != entry.end() && lfs->is_object()) {
                auto oid = lfs->find("oid");
                if (oid != lfs->end() && oid->is_string()) {
                    if (auto digest = ContentDigest::fromLfsOid(oid->get<std::string>())) lfsOid = digest->hex;
                }
            }
            result.push_back(RemoteFile{p, size, lfsOid});
        }
        current = HFClient::nextPageURL(response).value_or("");
    }
}

}  // namespace

bool isSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    }
    size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

std::vector<RemoteFile> listTree(const std::string& repoRemotePath, const std::string& revision,
                                 const std::string& startingAt, const IncludeRule& include, const Fetch& fetch) {
    std::vector<RemoteFile> result;
    Walk walk;
    listFolder(repoRemotePath, revision, startingAt, include, fetch, result, walk);
    return result;
}

Fetch fetch(const HTTPSession& session, std::stop_token stop, const DownloadConfig& config) {
    return [&session, stop, config](const std::string& url) {
        if (HFClient::offlineMode()) throw DownloadError::networkDisabled("listTree(" + urlPath(url) + ")");
        platform::HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(1800);
        HFClient::authorize(request);
        return FileDownloader::fetchBounded(session, request, "listTree(" + urlPath(url) + ")", config, stop);
    };
}

}  // namespace DuzudAdeve::HFTreeLister
