#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace LorvanCore {

// One object this computer put into a meeting's folder, and what it was made from.
struct UploadedObject {
    std::string source;  // the item's fingerprint at upload
    std::int64_t size = 0;
    std::string etag;
    std::chrono::system_clock::time_point uploadedAt;
    bool operator==(const UploadedObject&) const = default;
};

struct MeetingSyncRecord {
    std::map<std::string, UploadedObject> objects;
    std::vector<std::string> removedLocally;  // "<track>.wav", once each, in order of deletion
    std::optional<std::string> lastError;
    bool operator==(const MeetingSyncRecord&) const = default;
};

// What has gone up to one bucket target, kept across launches in one JSON file. A file for another
// target, or one that cannot be read whole, counts as no ledger at all.
struct SyncLedger {
    std::string target;
    std::map<std::string, MeetingSyncRecord> meetings;
    bool operator==(const SyncLedger&) const = default;

    static SyncLedger load(const std::filesystem::path& url, const std::string& target);
    // Creates the folder when needed and replaces the file atomically; throws PlatformError.
    void save(const std::filesystem::path& url) const;

    std::string document() const;
    static std::optional<SyncLedger> parse(std::string_view document);
};

}  // namespace LorvanCore
