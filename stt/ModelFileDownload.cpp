/*
 * Fetches a model into a hidden staged file beside its destination, checks it, and moves it into
 * place in a separate step. fetch() calls verify() before it returns the staged path, and the
 * caller then passes that path to install(), so the model's own name appears only with the rename.
 * Until one of them marks the file as kept, StagedFile deletes it on early returns and exceptions.
 * removeAbandoned() clears what an interrupted process left behind.
 */
#include "stt/ModelFileDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UUID.h"

namespace LorvanSTT {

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

// Little-endian 0x67676d6c, the first word of a Whisper ggml file; "GGUF" opens a GGUF file.
constexpr std::string_view kGgmlMagic{"lmgg", 4};
constexpr std::string_view kGgufMagic{"GGUF", 4};

// Gives fewer bytes than asked, or none, when the file is short or cannot be opened. The
// comparison with the magic then fails, with no error path of its own.
std::string firstBytes(const fs::path& file, std::size_t count) {
    std::string head(count, '\0');
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t n = ::read(fd, head.data(), count);
    ::close(fd);
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return head;
}

// A rename changes the folder, not the file, so the folder is what gets flushed. Failures are
// ignored, as the file is already in place.
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<fs::path> ModelFileDownload::fetch(platform::HttpClient& client, const std::string& url,
                                                 const fs::path& folder, const std::string& fileName,
                                                 const ModelFileExpectation& expected, const Progress& progress,
                                                 std::stop_token stop) {
    // Hidden, and not ending in a model extension, so no listing of the folder ever offers it.
    StagedFile staged{folder / ("." + fileName + "." + platform::UUID::random().lowercaseString() + ".download")};
    // Holds the length from the latest progress report. It stays empty when none was given, which
    // skips the length check after the transfer.
    std::optional<std::int64_t> announced;
    platform::DownloadOptions options;
    // The staged name is new for each call, so there is no partial file to go on from.
    options.resume = false;
    options.progress = [&](const platform::HttpProgress& p) {
        announced = p.expected;
        if (progress) progress(p.completed, p.expected);
    };
    platform::HttpRequest request;
    request.url = url;
    auto result = client.download(request, staged.path, options, stop);
    // A status outside 200 to 299 gives an empty result, whereas a damaged or wrong body throws.
    if (result.response.status < 200 || result.response.status > 299) return std::nullopt;
    if (announced && result.bytesOnDisk != *announced)
        throw platform::PlatformError::url(
            platform::URLErrorCode::networkConnectionLost,
            "received " + std::to_string(result.bytesOnDisk) + " of " + std::to_string(*announced) + " bytes");
    verify(staged.path, result.response, expected);
    // Set only once verify() has passed. From here on the caller must install the file or delete
    // it.
    staged.keep = true;
    return staged.path;
}

// Throws at the first check that fails. The size comes last: for a catalogue size of 1000, 900
// bytes pass and 899 do not, and a catalogue size of 0 skips the check.
void ModelFileDownload::verify(const fs::path& file, const platform::HttpResponse& response,
                               const ModelFileExpectation& expected) {
    // A missing Content-Type becomes empty and passes. The type is searched for as a substring
    // because a charset may follow it.
    const std::string type = platform::text::lowercased(response.headers.value("Content-Type").value_or(""));
    if (type.find("text/html") != std::string::npos) throw InvalidModelFile("an HTML page");
    // The download path never asks for a compressed body, so one that is marked as such arrived as
    // the server packed it and is not the model.
    const std::string encoding =
        platform::text::lowercased(response.headers.value("Content-Encoding").value_or("identity"));
    if (encoding != "identity" && !encoding.empty()) throw InvalidModelFile("a " + encoding + "-compressed body");
    std::error_code ec;
    const auto size = static_cast<std::int64_t>(fs::file_size(file, ec));
    // After an error the cast size is -1, not 0, so the error code has to be tested as well.
    if (ec || size == 0) throw InvalidModelFile("an empty body");
    const bool gguf = expected.format == ModelFileExpectation::Format::gguf;
    const std::string_view magic = gguf ? kGgufMagic : kGgmlMagic;
    if (firstBytes(file, magic.size()) != magic) throw InvalidModelFile(gguf ? "no GGUF header" : "no ggml header");
    // Catalogue sizes are rounded; a tenth below them is no rounding but a transfer cut short.
    if (expected.catalogueBytes > 0 && size < expected.catalogueBytes - expected.catalogueBytes / 10)
        throw InvalidModelFile(std::to_string(size) + " of about " + std::to_string(expected.catalogueBytes) +
                               " bytes");
}

void ModelFileDownload::install(const fs::path& staged, const fs::path& destination) {
    StagedFile cleanup{staged};
    // Replaces an existing destination in one step. rename() works only within one filesystem,
    // which staging in the same folder provides.
    if (std::rename(staged.c_str(), destination.c_str()) != 0)
        throw platform::PlatformError::fromErrno(errno, "move " + destination.filename().string(), true);
    cleanup.keep = true;
    syncFolder(destination.parent_path());
}

int ModelFileDownload::removeAbandoned(const fs::path& folder, std::chrono::seconds idle) {
    static const std::string suffix = ".download";
    // A file written more recently than this may belong to a transfer still under way, so it is
    // left alone.
    const auto cutoff = fs::file_time_type::clock::now() - idle;
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Asks for at least one character between the dot and the suffix: ".x.download" has 11
        // characters and qualifies, while ".download" has 9 and does not.
        if (name.size() <= 1 + suffix.size() || name[0] != '.' || !name.ends_with(suffix)) continue;
        // Kept apart from `ec`, so trouble with one file skips that file and does not end the
        // scan.
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || fileError) continue;
        const auto written = it->last_write_time(fileError);
        if (fileError || written > cutoff) continue;
        if (fs::remove(it->path(), fileError)) ++removed;
    }
    return removed;
}

}  // namespace LorvanSTT
