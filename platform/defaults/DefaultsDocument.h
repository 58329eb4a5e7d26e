#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/JsonLibrary.h"

#include "platform/defaults/DefaultsValue.h"

// The file side of the user-defaults store: reading a document without trusting it, setting a
// damaged one aside, following a symlinked document to its target, and the lock that serialises
// writers of one document across processes.
namespace platform::defaults {

// One version of a file: a rename, a rewrite or a touch gives another.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// Nothing when the file does not exist (or cannot be looked at).
std::optional<FileIdentity> identityOf(const std::filesystem::path& file);

// The file a symlinked document points to (followed to the end, relative links resolved), so a write
// replaces the target and the link stays; the path itself when it is not a link.
std::filesystem::path symlinkTarget(const std::filesystem::path& document);

struct DocumentRead {
    enum class State { absent, unreadable, damaged, readable };
    State state = State::absent;
    nlohmann::json object;  // the document's top-level object when readable
    std::string problem;    // why it is unreadable or damaged
    std::optional<FileIdentity> identity;
};
// Reads and parses one document. Invalid UTF-8 inside texts is read with U+FFFD; nesting deeper
// than the deepest value the store holds, a syntax error or a non-object makes it damaged.
DocumentRead readDocument(const std::filesystem::path& file);

// Whether brackets nest deeper than `limit` anywhere in the JSON text (outside strings), found
// without recursion or building anything.
bool nestsDeeperThan(std::string_view json, int limit);

// Decodes each top-level key on its own; a value that does not decode is left out and reported.
DefaultsValue::Dictionary decodeValues(
    const nlohmann::json& object,
    const std::function<void(const std::string& key, const std::string& why)>& onUndecodable);

// The document's text: invalid UTF-8 in texts and keys written as U+FFFD.
std::string encodeDocument(const nlohmann::json& object);

// Renames a damaged document to "<name>.corrupt-<UTC yyyymmddThhmmssZ>" beside it, adding "-2", "-3", ...
// when that name is taken: an earlier copy is never replaced. Returns the new path; throws PlatformError.
std::filesystem::path setAside(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// An exclusive flock on the document's sibling lock file, held while the object lives. The lock
// file also carries a number that each writer changes, so a cached document is known to be current.
class DocumentLock {
public:
    explicit DocumentLock(const std::filesystem::path& lockFile);  // blocks; throws PlatformError
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

    std::uint64_t generation() const;
    // Records a fresh generation and returns it.
    std::uint64_t advanceGeneration();

private:
    int fd_ = -1;
};

}  // namespace platform::defaults
