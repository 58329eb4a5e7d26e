#pragma once
#include <cstring>
#include <random>

#include "platform/foundation/UUID.h"

namespace DuzudAdeve::segmentIds {

// Version-4 identifiers from a per-thread generator seeded once from the system's randomness: a chunk
// makes one tentative segment per slot, too many for a system call each.
inline platform::UUID next() {
    thread_local std::mt19937_64 generator = [] {
        const platform::UUID seed = platform::UUID::random();
        std::seed_seq sequence(seed.bytes.begin(), seed.bytes.end());
        return std::mt19937_64(sequence);
    }();
    platform::UUID id;
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    std::memcpy(id.bytes.data(), &high, 8);
    std::memcpy(id.bytes.data() + 8, &low, 8);
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

}  // namespace DuzudAdeve::segmentIds
