#pragma once
#include <string>

namespace LorvanCore {

// Where meetings are backed up: a storage bucket, assembled by the settings member by member.
struct ObjectStorageConfig {
    std::string endpoint;
    std::string region;
    std::string bucket;
    std::string prefix;
    bool pathStyle = true;
    bool operator==(const ObjectStorageConfig&) const = default;

    // The keychain accounts of the bucket's two keys.
    static constexpr const char* accessKeyAccount = "object-storage-access-key-id";
    static constexpr const char* secretKeyAccount = "object-storage-secret-access-key";
};

}  // namespace LorvanCore
