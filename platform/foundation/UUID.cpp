/*
 * Makes, reads and writes UUIDs as 16 bytes in text order. Both text forms share one formatter and
 * differ only in the digit table; the JSON functions go through the upper-case form and the
 * parser, so JSON accepts just what `parse` accepts.
 */
#include "platform/foundation/UUID.h"

#include <cerrno>
#include <random>
#include <stdexcept>

#include "platform/foundation/JsonLibrary.h"

#include <sys/random.h>

namespace platform {

namespace {

std::string format(const UUID& u, const char* digits) {
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which gives digit groups of 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[u.bytes[i] >> 4];
        out += digits[u.bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

UUID UUID::random() {
    UUID u;
    std::size_t filled = 0;
    // A call may be interrupted or fill only part of the array, so the loop continues from
    // `filled`. On another error the fallback rewrites all the bytes.
    while (filled < u.bytes.size()) {
        ssize_t n = ::getrandom(u.bytes.data() + filled, u.bytes.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) {
            std::random_device device;
            for (auto& b : u.bytes) b = static_cast<std::uint8_t>(device());
            break;
        }
    }
    // Set after the fill, which would overwrite them: the version in the high half of byte 6 (0xFF
    // becomes 0x4F) and the variant in the top two bits of byte 8 (0xFF becomes 0xBF).
    u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID u;
    int byte = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(text[i]);
        // Every group has an even number of digits, so `i + 1` stays inside the text and never
        // lands on a hyphen position.
        int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return u;
}

std::string UUID::uuidString() const {
    return format(*this, "0123456789ABCDEF");
}
std::string UUID::lowercaseString() const {
    return format(*this, "0123456789abcdef");
}

void to_json(nlohmann::json& j, const UUID& u) {
    j = u.uuidString();
}

void from_json(const nlohmann::json& j, UUID& u) {
    auto parsed = UUID::parse(j.get<std::string>());
    // Throwing before the assignment leaves `u` unchanged on bad text.
    if (!parsed) throw std::invalid_argument("not a UUID: " + j.get<std::string>());
    u = *parsed;
}

}  // namespace platform
