#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/HTTPSession.h"

namespace DuzudAdeve {

// One listed file of a hub repository.
struct RemoteFile {
    std::string path;   // from the repository root, "/" between folders
    int64_t size = -1;  // bytes; -1 when the listing gives no integer size
    // The content's SHA-256 (lower-case hex) when the hub keeps the file in LFS storage.
    std::optional<std::string> lfsOid;
    bool operator==(const RemoteFile&) const = default;
};

namespace HFTreeLister {

// (path, is-directory) -> descend into the directory / keep the file.
using IncludeRule = std::function<bool(const std::string& path, bool isDirectory)>;
using Fetch = std::function<platform::HttpResponse(const std::string& url)>;

// Lists depth-first from `startingAt` ("" for the root), following accepted folders and "next" pages.
// Entries whose path could leave the repository folder ("..", absolute, empty or "." segments,
// back-slashes, control characters) are dropped with a warning: listings are untrusted input. So are
// repeats: a page, folder or file seen before in this listing is not taken again. A listing that names a
// folder outside the folder listed, nests deeper than 32 levels, runs past 1000 pages or 100000
// entries fails with DownloadError::downloadFailed saying so.
std::vector<RemoteFile> listTree(const std::string& repoRemotePath, const std::string& revision,
                                 const std::string& startingAt, const IncludeRule& include, const Fetch& fetch);

// The standard fetch: offline check, GET with a 1800 s time-out and the hub token, through `session`,
// under the stall watchdog of `config` and the session's cap on in-memory bodies.
Fetch fetch(const HTTPSession& session, std::stop_token stop = {},
            const DownloadConfig& config = DownloadConfig::standard());

// A relative path that stays inside the folder it is joined to.
bool isSafeRelativePath(const std::string& path);

}  // namespace HFTreeLister

}  // namespace DuzudAdeve
