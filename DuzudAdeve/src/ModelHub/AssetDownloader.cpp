/*
 * Fetches a remote asset over HTTP, either into a file at the descriptor's destination or straight
 * into memory. ensure reuses an existing file when allowed; otherwise the body is held in memory
 * and handed to a writer, or downloaded to a temporary file that a mover puts in place. Both entry
 * points reject addresses that are not http or https before the session is used, and turn a status
 * outside 200 to 299 into an Error carrying that status.
 */
#include "DuzudAdeve/ModelHub/AssetDownloader.h"

#include "DuzudAdeve/src/ModelHub/FileSystem.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/URL.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::AssetDownloader {

namespace {

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Only HTTP answers carry a status; any other address (a local file, say) is never opened and is
// answered as a response without one.
void requireHTTP(const std::string& url, const std::string& description) {
    auto parsed = platform::URLComponents::parse(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) throw Error(description, -1);
}

}  // namespace

void defaultDataWriter(const std::string& bytes, const fs::path& destination) {
    platform::writeFileAtomically(destination, bytes);
}

void defaultFileMover(const fs::path& temporary, const fs::path& destination) {
    // Whatever stands at the destination is removed first, so the move meets a free name.
    if (fileSystem::itemExists(destination)) fileSystem::removeAll(destination);
    fileSystem::moveItem(temporary, destination);
}

fs::path ensure(const Descriptor& descriptor, const HTTPSession& session, const AppLogger& logger,
                std::stop_token stop) {
    const fs::path& destination = descriptor.destinationURL;
    // Existence alone decides: the content is not checked, and neither the session nor the logger
    // is used.
    if (descriptor.skipIfExists && fileSystem::itemExists(destination)) return destination;
    fileSystem::createDirectories(destination.parent_path());
    logger.info("Downloading " + descriptor.description + "\u2026");
    requireHTTP(descriptor.remoteURL, descriptor.description);
    platform::HttpRequest request;
    request.url = descriptor.remoteURL;
    if (auto* data = std::get_if<TransferMode::Data>(&descriptor.transferMode.value)) {
        auto response = session.data(request, stop);
        if (!isSuccess(response.status)) throw Error(descriptor.description, response.status);
        data->writer(response.body, destination);
    } else {
        const auto& mover = std::get<TransferMode::File>(descriptor.transferMode.value).mover;
        // The temporary file sits in the destination folder, so the move is a rename.
        fs::path temporary = platform::temporarySibling(destination);
        platform::DownloadOptions options;
        // Each failure below deletes the temporary file, so no partial download is kept to resume
        // from.
        options.resume = false;
        std::optional<platform::DownloadResult> result;
        try {
            result = session.download(request, temporary, options, stop);
        } catch (...) {
            fileSystem::removeQuietly(temporary);
            throw;
        }
        // The status is checked before the mover runs, so the body of a 404 never replaces the
        // destination.
        if (!isSuccess(result->response.status)) {
            fileSystem::removeQuietly(temporary);
            throw Error(descriptor.description, result->response.status);
        }
        try {
            // The mover comes from the descriptor and may throw anything; the temporary file is
            // cleared and the caller sees the mover's own exception.
            mover(temporary, destination);
        } catch (...) {
            fileSystem::removeQuietly(temporary);
            throw;
        }
    }
    logger.info("Cached " + descriptor.description + " at " + destination.string());
    return destination;
}

std::string fetchData(const std::string& url, const std::string& description, const HTTPSession& session,
                      const AppLogger& logger, std::stop_token stop) {
    logger.debug("Fetching " + description + " from " + url);
    requireHTTP(url, description);
    platform::HttpRequest request;
    request.url = url;
    auto response = session.data(request, stop);
    if (!isSuccess(response.status)) throw Error(description, response.status);
    return response.body;
}

}  // namespace DuzudAdeve::AssetDownloader
