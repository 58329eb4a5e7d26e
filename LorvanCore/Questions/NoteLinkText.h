#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace LorvanCore {

// The link that opens a stored meeting's note, "miravo://note?id=<id>", the id percent-encoded
// outside the characters a query value keeps as they are.
inline std::string noteLinkText(std::string_view meetingID) {
    std::string out = "miravo://note?id=";
    for (unsigned char c : meetingID) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~!$'()*,;:@/?").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        out += escaped;
    }
    return out;
}

}  // namespace LorvanCore
