#pragma once
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// Reusable model input arrays keyed by shape and type, handed out last-in first-out and not
// cleared. Arrays are dense and 64-byte aligned, so they reach the runtime without a copy.
class MLArrayCache {
public:
    struct CacheKey {
        std::vector<std::int64_t> shape;
        platform::ArrayDataType dataType = platform::ArrayDataType::float32;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const;
    };

    explicit MLArrayCache(int maxCacheSize = 100);

    // A cached array of the shape and type (with the contents it was returned with), else a new
    // zero-filled one. The cache keeps no reference to what it hands out.
    platform::MultiArray getArray(const std::vector<std::int64_t>& shape, platform::ArrayDataType dataType);
    // Keeps the array for reuse while its key holds fewer than maxCacheSize / (number of keys).
    void returnArray(platform::MultiArray array);
    // Fills the cache ahead of use with min(5, maxCacheSize / entries) arrays per entry; never fails.
    void prewarm(const std::vector<std::pair<std::vector<std::int64_t>, platform::ArrayDataType>>& shapes);
    void clear();

    int maxCacheSize() const { return maxCacheSize_; }
    std::size_t cachedCount(const std::vector<std::int64_t>& shape, platform::ArrayDataType dataType) const;

private:
    const int maxCacheSize_;
    mutable std::mutex mutex_;
    std::unordered_map<CacheKey, std::vector<platform::MultiArray>, CacheKeyHash> cache_;
};

// The process-wide cache (limit 100), made on first use and kept until the process ends.
MLArrayCache& sharedMLArrayCache();

}  // namespace DuzudAdeve
