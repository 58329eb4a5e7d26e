#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/neural/FeatureProvider.h"
#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// The state tensors a cache-aware streaming encoder carries from one chunk to the next (a channel
// cache, a time cache and a cache length), made zero-filled for given shapes and picked out of an
// encoder's prediction. Stateless: static operations only.
struct EncoderCacheManager {
    struct CacheConfig {
        std::vector<std::int64_t> channelShape;
        std::vector<std::int64_t> timeShape;
        std::vector<std::int64_t> lenShape;
    };

    struct Caches {
        platform::MultiArray channel;  // float32
        platform::MultiArray time;     // float32
        platform::MultiArray len;      // int32
    };

    // Caches as an encoder returned them; an output that is missing stays empty.
    struct ExtractedCaches {
        std::optional<platform::MultiArray> channel;
        std::optional<platform::MultiArray> time;
        std::optional<platform::MultiArray> len;
    };

    // A new array of the shape and type, every element 0. A negative dimension throws
    // std::invalid_argument.
    static platform::MultiArray createZeroArray(const std::vector<std::int64_t>& shape, platform::ArrayDataType type);
    // Channel and time caches in float32, the length in int32, all zero; an array that cannot be made
    // throws and none is returned.
    static Caches createInitialCaches(const CacheConfig& config);
    static ExtractedCaches extractCachesFromOutput(const platform::FeatureProvider& output, std::string_view channelKey,
                                                   std::string_view timeKey, std::string_view lenKey);
};

}  // namespace DuzudAdeve
