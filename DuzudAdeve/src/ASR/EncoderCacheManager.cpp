/*
 * Creates the encoder's starting caches and picks the updated ones out of a model's output by
 * name. The first chunk of a stream runs on the zeroed set; later chunks run on what the previous
 * step returned.
 */
#include "DuzudAdeve/ASR/EncoderCacheManager.h"

#include "DuzudAdeve/Shared/MultiArrayExtensions.h"

namespace DuzudAdeve {

platform::MultiArray EncoderCacheManager::createZeroArray(const std::vector<std::int64_t>& shape,
                                                          platform::ArrayDataType type) {
    platform::MultiArray array(shape, type);
    // Never trust a fresh array's contents, even where the allocator happens to zero them.
    resetData(array, 0);
    return array;
}

EncoderCacheManager::Caches EncoderCacheManager::createInitialCaches(const CacheConfig& config) {
    auto channel = createZeroArray(config.channelShape, platform::ArrayDataType::float32);
    auto time = createZeroArray(config.timeShape, platform::ArrayDataType::float32);
    // The length is int32 while the other two are float32, matching the element types the encoder
    // takes for these inputs.
    auto len = createZeroArray(config.lenShape, platform::ArrayDataType::int32);
    return {std::move(channel), std::move(time), std::move(len)};
}

EncoderCacheManager::ExtractedCaches EncoderCacheManager::extractCachesFromOutput(const platform::FeatureProvider& output,
                                                                                  std::string_view channelKey,
                                                                                  std::string_view timeKey,
                                                                                  std::string_view lenKey) {
    // The lookups are passed on unchecked, so the caller has to test each result before using it.
    return {output.featureValue(channelKey), output.featureValue(timeKey), output.featureValue(lenKey)};
}

}  // namespace DuzudAdeve
