#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/DefaultsValue.h"

namespace platform {

// The user-defaults store: one document per domain, "<folder>/<domain>.json", holding tagged values.
//
// Writing. A change is kept in memory at once and written by a background queue shortly after, so
// the caller never waits for the disk; changes made meanwhile are written together. Every write is
// atomic (a temporary file renamed into place, into the target of a symlinked document so the link
// stays) and merges: under an exclusive lock on "<domain>.json.lock" the current document is read
// and only the keys this store changed are replaced, so two processes never lose each other's
// changes. Pending changes are written when the store is released (the standard store at exit),
// on `synchronize()`, and before this process opens or reads the same document again.
//
// Reading. Reads come from memory; when the document was changed by someone else, the store takes
// the new content at its next read or write (its own pending changes stay on top).
//
// Damage. A value that does not decode (an unknown kind, say from a newer build) costs that value
// only: it is logged by key, reads as absent and stays in the document until it is replaced. A
// document damaged as a whole (not JSON, not an object, nested deeper than DefaultsValue::kMaxDepth)
// is set aside as "<domain>.json.corrupt-<UTC time>" (never over an earlier copy) and the store
// starts from what it holds. A document that exists but cannot be read is never overwritten: the
// store keeps working in memory, writes nothing and logs it once. Texts that are not valid UTF-8
// are stored with U+FFFD in place of the invalid bytes. None of this is reported to callers, as
// the platform's store does. Safe to use from several threads.
class UserDefaults {
public:
    using Dictionary = DefaultsValue::Dictionary;

    // readOnly: the document is read as it is and changes stay in memory; nothing is ever written,
    // set aside or created (for jobs that must leave the user's files alone).
    enum class Access { readWrite, readOnly };

    UserDefaults(std::string domain, std::filesystem::path folder, Access access = Access::readWrite);
    // Writes what is still pending.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's store: domain "settings" in $XDG_CONFIG_HOME/Miravo, made on first use.
    static UserDefaults& standard();
    static constexpr const char* standardDomain = "settings";
    // The domain earlier builds kept the application's settings under, the other platform's bundle name.
    static constexpr const char* earlierStandardDomain = "app.miravo.mac";
    // The domain of the application's document in `folder`: the standard one, into which a store that
    // writes first renames an earlier build's document (and drops its lock file); a read-only store reads
    // the earlier document where it is, when it is the only one.
    static std::string standardDomainIn(const std::filesystem::path& folder, Access access);
    // Where documents live by default: $XDG_CONFIG_HOME/Miravo, computed afresh.
    static std::filesystem::path defaultFolder();

    const std::string& domain() const { return domain_; }
    std::filesystem::path documentPath() const;
    bool isStandard() const { return isStandard_; }
    bool isReadOnly() const;

    std::optional<DefaultsValue> object(const std::string& key) const;
    // Absent gives false; numbers and texts read as the platform reads them ("YES", "true", "1").
    bool boolean(const std::string& key) const;
    // Texts, and numbers in their text form; nothing for other kinds.
    std::optional<std::string> string(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;
    std::optional<std::string> data(const std::string& key) const;
    std::optional<Dictionary> dictionary(const std::string& key) const;
    std::optional<DefaultsValue::Date> date(const std::string& key) const;

    // A value nested deeper than DefaultsValue::kMaxDepth is refused (logged, the key unchanged).
    void set(const std::string& key, DefaultsValue value);
    void removeObject(const std::string& key);
    void setData(const std::string& key, std::string bytes) { set(key, DefaultsValue::bytes(std::move(bytes))); }

    // The whole stored dictionary of another domain in this store's folder, read fresh from disk;
    // nothing when that domain has no document or it cannot be read. Never written.
    std::optional<Dictionary> persistentDomain(const std::string& name) const;
    Dictionary dictionaryRepresentation() const;

    // Writes pending changes now and takes in changes others made. False when a change could not
    // be written (it stays pending, and is tried again at the next change or call).
    bool synchronize();

private:
    struct Core;

    std::string domain_;
    std::filesystem::path folder_;
    bool isStandard_ = false;
    std::shared_ptr<Core> core_;
};

// The platform's reading of a text as a Boolean: after leading white space, an optional sign and
// zeros, "Y", "y", "T", "t" or a digit 1 to 9 means true.
bool textAsBoolean(std::string_view text);

}  // namespace platform
