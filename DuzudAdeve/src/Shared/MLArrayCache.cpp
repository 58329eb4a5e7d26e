/*
 * Keeps spare arrays in lists keyed by shape and data type, so that callers can reuse them instead
 * of allocating. getArray moves an array out of its list and returnArray offers it back, so an
 * array in use is not in the cache. mutex_ guards the map, while allocation happens outside it.
 */
#include "DuzudAdeve/Shared/MLArrayCache.h"

#include <algorithm>
#include <functional>

namespace DuzudAdeve {

using platform::ArrayDataType;
using platform::MultiArray;

// Mixes in the dimensions in order, so {2, 3} and {3, 2} normally hash apart.
std::size_t MLArrayCache::CacheKeyHash::operator()(const CacheKey& key) const {
    std::size_t seed = std::hash<std::size_t>{}(key.shape.size());
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (std::int64_t d : key.shape) mix(std::hash<std::int64_t>{}(d));
    mix(std::hash<int>{}(static_cast<int>(key.dataType)));
    return seed;
}

MLArrayCache::MLArrayCache(int maxCacheSize) : maxCacheSize_(maxCacheSize) {}

// A reused array keeps whatever its last user left in it; nothing is cleared here. An emptied list
// stays in the map and still counts as a key in returnArray.
MultiArray MLArrayCache::getArray(const std::vector<std::int64_t>& shape, ArrayDataType dataType) {
    {
        std::lock_guard lock(mutex_);
        auto list = cache_.find(CacheKey{shape, dataType});
        if (list != cache_.end() && !list->second.empty()) {
            MultiArray array = std::move(list->second.back());
            list->second.pop_back();
            return array;
        }
    }
    return MultiArray(shape, dataType);  // allocated outside the lock
}

void MLArrayCache::returnArray(MultiArray array) {
    CacheKey key{array.shape(), array.dataType()};
    std::lock_guard lock(mutex_);
    // Counted before this key is added. With maxCacheSize_ 100, up to one key allows 100 arrays
    // and four keys allow 25 each; an array beyond the limit is not kept.
    const std::size_t keys = cache_.size();
    const std::size_t limit =
        keys > 1 ? static_cast<std::size_t>(maxCacheSize_) / keys : static_cast<std::size_t>(maxCacheSize_);
    auto& list = cache_[std::move(key)];
    if (list.size() < limit) list.push_back(std::move(array));
}

void MLArrayCache::prewarm(const std::vector<std::pair<std::vector<std::int64_t>, ArrayDataType>>& shapes) {
    // Also guards the division below against zero.
    if (shapes.empty()) return;
    const std::size_t perEntry = std::min<std::size_t>(5, static_cast<std::size_t>(maxCacheSize_) / shapes.size());
    for (const auto& [shape, dataType] : shapes) {
        std::vector<MultiArray> arrays;
        try {
            for (std::size_t i = 0; i < perEntry; ++i) arrays.emplace_back(shape, dataType);
        } catch (const std::exception&) {
            continue;  // an entry that cannot be allocated is left as it was
        }
        std::lock_guard lock(mutex_);
        // Replaces the key's list rather than adding to it, so a shape listed twice ends with one
        // batch.
        cache_[CacheKey{shape, dataType}] = std::move(arrays);
    }
}

void MLArrayCache::clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

std::size_t MLArrayCache::cachedCount(const std::vector<std::int64_t>& shape, ArrayDataType dataType) const {
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would insert a key and so lower the limits in returnArray.
    auto list = cache_.find(CacheKey{shape, dataType});
    return list == cache_.end() ? 0 : list->second.size();
}

MLArrayCache& sharedMLArrayCache() {
    // Never destroyed: the managers' fire-and-forget pre-warm and clear tasks may still be running
    // while the process exits, and must not find the cache already torn down.
    static MLArrayCache* const cache = new MLArrayCache(100);
    return *cache;
}

}  // namespace DuzudAdeve
