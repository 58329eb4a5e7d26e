/*
 * Reads, checks, decodes and sets aside JSON documents, and locks them between processes.
 * readDocument turns a file into a state, a parsed object and the identity of what was read;
 * decodeValues then converts the object's entries one by one. Failures while reading are reported
 * in the result, while setAside and the DocumentLock constructor throw PlatformError. The lock
 * file holds a 64-bit generation that advanceGeneration replaces, with 0 standing for none.
 */
#include "platform/defaults/DefaultsDocument.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"

namespace platform::defaults {

namespace fs = std::filesystem;

namespace {

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A tagged value adds two levels per container ({"array": [...]}) and one for its innermost tag;
// the document object adds one.
constexpr int kDeepestDocument = 2 * DefaultsValue::kMaxDepth + 2;

}  // namespace

// stat follows symlinks, so this describes the target. The change time catches a rewrite whose
// modification time was set back afterwards.
std::optional<FileIdentity> identityOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

fs::path symlinkTarget(const fs::path& document) {
    fs::path current = document;
    // As many hops as the kernel follows; a loop past that is left to fail when it is opened.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        fs::path next = fs::read_symlink(current, ec);
        if (ec) return current;
        // A relative link is resolved against its own folder: /a/prefs pointing to ../b/prefs
        // becomes /a/../b/prefs.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

bool nestsDeeperThan(std::string_view json, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : json) {
        if (inString) {
            // An escaped character cannot end the string, so in "a\"[" the bracket is still text
            // and is not counted.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > limit) return true;
        } else if (c == '}' || c == ']') {
            // Unbalanced closers may take this below zero; readDocument leaves such text for the
            // parser to reject.
            --depth;
        }
    }
    return false;
}

DocumentRead readDocument(const fs::path& file) {
    DocumentRead result;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // A file where a folder of the path should be means no document can exist there.
        if (err == ENOENT || err == ENOTDIR) return result;
        result.state = DocumentRead::State::unreadable;
        result.problem = std::strerror(err);
        return result;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            result.state = DocumentRead::State::unreadable;
            result.problem = std::strerror(errno);
            ::close(fd);
            return result;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    struct stat st {};
    // Taken from the open descriptor rather than the path, so a file renamed into place during the
    // read cannot lend its identity to this text.
    if (::fstat(fd, &st) == 0) {
        result.identity =
            FileIdentity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    }
    ::close(fd);

    // Set before the checks so that each early return below reports damage; only a parsed object
    // changes it to readable.
    result.state = DocumentRead::State::damaged;
    if (nestsDeeperThan(text, kDeepestDocument)) {
        result.problem = "values nest deeper than " + std::to_string(DefaultsValue::kMaxDepth) + " levels";
        return result;
    }
    // File names and other outside text may carry bytes that are not UTF-8; they cost a character,
    // not the document.
    if (!text::isValidUTF8(text)) text = text::withValidUTF8(text);
    // With exceptions off, a syntax error gives a discarded value; an empty file ends up here too.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        result.problem = "not JSON";
        return result;
    }
    if (!parsed.is_object()) {
        result.problem = "not a dictionary";
        return result;
    }
    result.state = DocumentRead::State::readable;
    result.object = std::move(parsed);
    return result;
}

DefaultsValue::Dictionary decodeValues(
    const nlohmann::json& object, const std::function<void(const std::string&, const std::string&)>& onUndecodable) {
    DefaultsValue::Dictionary values;
    for (const auto& [key, value] : object.items()) {
        // The try sits inside the loop so that one bad value costs its own key and the rest still
        // load.
        try {
            values.insert_or_assign(key, DefaultsValue::fromJSON(value));
        } catch (const std::exception& e) {
            onUndecodable(key, e.what());
        }
    }
    return values;
}

std::string encodeDocument(const nlohmann::json& object) {
    // The replace handler matters: by default dump throws on invalid UTF-8.
    return object.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

fs::path setAside(const fs::path& file, std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string stem = file.filename().string() + ".corrupt-" + stamp;
    // The name is claimed by the rename itself, not tested first, so two processes cannot both
    // take it. EEXIST moves on to the next suffix: the plain name, then -2, then -3.
    for (int n = 1;; ++n) {
        fs::path aside = file.parent_path() / (n == 1 ? stem : stem + "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL) throw PlatformError::fromErrno(errno, "rename " + file.string(), true);
        // A file system without no-replace renames: a hard link fails on an existing name as well.
        if (::link(file.c_str(), aside.c_str()) != 0) {
            if (errno == EEXIST) continue;
            throw PlatformError::fromErrno(errno, "link " + aside.string(), true);
        }
        ::unlink(file.c_str());
        return aside;
    }
}

DocumentLock::DocumentLock(const fs::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw PlatformError::fromErrno(errno, "open " + lockFile.string(), true);
    // flock belongs to the open file, not the process, so a second DocumentLock on the same file
    // in one thread would wait forever for the first.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved before close, which may change errno. The destructor does not run when a
        // constructor throws, so the descriptor is closed here.
        int err = errno;
        ::close(fd_);
        throw PlatformError::fromErrno(err, "lock " + lockFile.string(), true);
    }
}

DocumentLock::~DocumentLock() {
    // Closing the descriptor releases the lock.
    ::close(fd_);
}

std::uint64_t DocumentLock::generation() const {
    std::uint64_t value = 0;
    // A new, empty lock file gives a short read and so generation 0.
    if (::pread(fd_, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return 0;
    return value;
}

std::uint64_t DocumentLock::advanceGeneration() {
    // Unique across processes and restarts without coordination: the process, the time and a count.
    static std::atomic<std::uint64_t> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::uint64_t value =
        (static_cast<std::uint64_t>(::getpid()) << 40) ^ static_cast<std::uint64_t>(now) ^ (++counter << 20);
    // 0 is kept for a missing or unwritten generation, so a real one must differ from it.
    if (value == 0) value = 1;
    if (::pwrite(fd_, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return 0;
    return value;
}

}  // namespace platform::defaults
