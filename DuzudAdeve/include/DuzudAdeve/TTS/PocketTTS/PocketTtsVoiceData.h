#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace DuzudAdeve {

// A shipped voice: the attention caches of every layer after its prompt was fed in.
struct PocketTtsVoiceCacheSnapshot {
    struct LayerCache {
        std::vector<float> cache;  // [2, 1, S, 16, 64] row-major: S × 1024 keys, then S × 1024 values
        std::int64_t offset = 0;   // the layer's position counter as stored
    };
    std::vector<LayerCache> layers;  // layer 0 first
    std::int64_t cacheSeqLen = 0;    // S
};

// A voice: a snapshot for a shipped one, conditioning frames for a cloned one.
struct PocketTtsVoiceData {
    std::vector<float> audioPrompt;  // promptLength × 1024, flat; empty for a snapshot voice
    std::int64_t promptLength = 0;
    std::optional<PocketTtsVoiceCacheSnapshot> cacheSnapshot;
};

}  // namespace DuzudAdeve
