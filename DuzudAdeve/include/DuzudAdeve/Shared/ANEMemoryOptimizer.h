#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// Aligned arrays for model inputs and outputs, and a small keyed pool of reusable ones. Its arrays
// meet models, so they are dense (row-major, 64-byte aligned): the runtime reads them in place.
// Each component holds its own optimizer; the pool is shared by its callers, not reserved.
// Its two failures are thrown by the handler its owner gives, so each family reports them as its own
// error; without one they are ANEMemoryUtils::ANEMemoryError (allocationFailed, invalidShape).
class ANEMemoryOptimizer {
public:
    enum class Failure { memoryAllocationFailed, invalidArrayBounds };
    // Throws the owner's error for a failure; returning is taken as "use the default error".
    using FailureHandler = std::function<void(Failure)>;

    static constexpr int aneAlignment = 64;
    static constexpr int aneTileSize = 16;

    explicit ANEMemoryOptimizer(FailureHandler onFailure = {}) : onFailure_(std::move(onFailure)) {}

    // A new zero-filled array; any failure is the handler's memoryAllocationFailed.
    platform::MultiArray createAlignedArray(std::span<const std::int64_t> shape, platform::ArrayDataType dataType);

    // Writes `source` into the float32 destination's elements offset, offset + 1, ... in row-major
    // order (through its strides), and with `pad` zeroes the elements after them. Does nothing for
    // a destination of another type or an offset past its end.
    void optimizedCopy(std::span<const float> source, const platform::MultiArray& destination, std::int64_t offset,
                       bool pad);

    // A dense view of `shape` on a dense source's elements from `offset` on; reaching past the
    // source is the handler's invalidArrayBounds.
    platform::MultiArray createZeroCopyView(const platform::MultiArray& source, std::span<const std::int64_t> shape,
                                            std::int64_t offset);

    // The pooled array under `key` when its shape and type match, else a new zero-filled one that
    // replaces it in the pool.
    platform::MultiArray getPooledBuffer(const std::string& key, std::span<const std::int64_t> shape,
                                         platform::ArrayDataType dataType);
    // A new zero-filled array pooled under `key`, replacing any previous one.
    platform::MultiArray initializePooledBuffer(const std::string& key, std::span<const std::int64_t> shape,
                                                platform::ArrayDataType dataType);
    void clearBufferPool();

private:
    [[noreturn]] void fail(Failure failure) const;

    FailureHandler onFailure_;
    std::mutex bufferLock_;
    std::unordered_map<std::string, platform::MultiArray> bufferPool_;
};

}  // namespace DuzudAdeve
