#include "stt/ModelFileDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/UUID.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

// Removes the staged file unless it was handed on.
struct StagedFile {
    fs::path path;
    bool keep = false;
    ~StagedFile() {
        if (keep) return;
        std::error_code ec;
        fs::remove(path, ec);
    }
};

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<fs::path> ModelFileDownload::fetch(platform::HttpClient& client, const std::string& url,
                                                 const fs::path& folder, const std::string& fileName,
                                                 const Progress& progress, std::stop_token stop) {
    // Hidden, and not ending in a model extension, so no listing of the folder ever offers it.
    StagedFile staged{folder / ("." + fileName + "." + platform::UUID::random().lowercaseString() + ".download")};
    std::optional<std::int64_t> announced;
    platform::DownloadOptions options;
    options.resume = false;
    options.progress = [&](const platform::HttpProgress& p) {
        announced = p.expected;
        if (progress) progress(p.completed, p.expected);
    };
    platform::HttpRequest request;
    request.url = url;
    auto result = client.download(request, staged.path, options, stop);
    if (result.response.status < 200 || result.response.status > 299) return std::nullopt;
    if (announced && result.bytesOnDisk != *announced)
        throw platform::PlatformError::url(platform::URLErrorCode::networkConnectionLost,
                                           "received " + std::to_string(result.bytesOnDisk) + " of " +
                                               std::to_string(*announced) + " bytes");
    staged.keep = true;
    return staged.path;
}

void ModelFileDownload::install(const fs::path& staged, const fs::path& destination) {
    StagedFile cleanup{staged};
    if (std::rename(staged.c_str(), destination.c_str()) != 0)
        throw platform::PlatformError::fromErrno(errno, "move " + destination.filename().string(), true);
    cleanup.keep = true;
    syncFolder(destination.parent_path());
}

int ModelFileDownload::removeAbandoned(const fs::path& folder, std::chrono::seconds idle) {
    static const std::string suffix = ".download";
    const auto cutoff = fs::file_time_type::clock::now() - idle;
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 1 + suffix.size() || name[0] != '.' || !name.ends_with(suffix)) continue;
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || fileError) continue;
        const auto written = it->last_write_time(fileError);
        if (fileError || written > cutoff) continue;
        if (fs::remove(it->path(), fileError)) ++removed;
    }
    return removed;
}

}  // namespace LorvanCore
