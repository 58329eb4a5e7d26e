#pragma once
#include <cstddef>
#include <functional>

namespace DuzudAdeve {

// The synthesizer families, for callers that name one; no operation of the package takes it.
enum class TtsBackend { pocketTts, kokoroAne, styletts2, supertonic3, luxtts, neuTts, inflect, chatterbox, chatterboxNano };

}  // namespace DuzudAdeve

template <>
struct std::hash<DuzudAdeve::TtsBackend> {
    std::size_t operator()(DuzudAdeve::TtsBackend backend) const noexcept {
        return std::hash<int>{}(static_cast<int>(backend));
    }
};
