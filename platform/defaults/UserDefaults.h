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
// Every change is written at once, atomically, so a crash or a full disk leaves the previous or the
// new document, never a torn one. Reads never touch the disk after the document was loaded.
//
// A document that cannot be read is set aside as "<domain>.json.corrupt" (so nothing of it is lost
// and the next write does not overwrite it) and the store starts empty; a write that fails keeps the
// value in memory and is logged. Neither is reported to callers, as the platform's store does.
// Safe to use from several threads.
class UserDefaults {
public:
    using Dictionary = DefaultsValue::Dictionary;

    UserDefaults(std::string domain, std::filesystem::path folder);

    // The application's store: domain "app.miravo.mac" in $XDG_CONFIG_HOME/Miravo, made on first use.
    static UserDefaults& standard();
    // Where documents live by default: $XDG_CONFIG_HOME/Miravo, computed afresh.
    static std::filesystem::path defaultFolder();

    const std::string& domain() const { return domain_; }
    std::filesystem::path documentPath() const;
    bool isStandard() const { return isStandard_; }

    std::optional<DefaultsValue> object(const std::string& key) const;
    // Absent gives false; numbers and texts read as the platform reads them ("YES", "true", "1").
    bool boolean(const std::string& key) const;
    // Texts, and numbers in their text form; nothing for other kinds.
    std::optional<std::string> string(const std::string& key) const;
    std::int64_t integer(const std::string& key) const;
    std::optional<std::string> data(const std::string& key) const;
    std::optional<Dictionary> dictionary(const std::string& key) const;
    std::optional<DefaultsValue::Date> date(const std::string& key) const;

    void set(const std::string& key, DefaultsValue value);
    void removeObject(const std::string& key);
    void setData(const std::string& key, std::string bytes) { set(key, DefaultsValue::bytes(std::move(bytes))); }

    // The whole stored dictionary of another domain in this store's folder, read fresh from disk;
    // nothing when that domain has no document or it cannot be read. Never written.
    std::optional<Dictionary> persistentDomain(const std::string& name) const;
    Dictionary dictionaryRepresentation() const;

    // Writes the document again (the writes already happen at every change; this retries one that
    // failed).
    bool synchronize();

private:
    bool writeLocked();
    static std::optional<Dictionary> readDocument(const std::filesystem::path& path, bool setAsideWhenCorrupt);

    std::string domain_;
    std::filesystem::path folder_;
    bool isStandard_ = false;
    mutable std::mutex mutex_;
    Dictionary values_;
    bool dirty_ = false;
};

// The platform's reading of a text as a Boolean: after leading white space, an optional sign and
// zeros, "Y", "y", "T", "t" or a digit 1 to 9 means true.
bool textAsBoolean(std::string_view text);

}  // namespace platform
