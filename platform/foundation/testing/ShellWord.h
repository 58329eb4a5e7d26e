#pragma once
#include <string>

namespace platform::testing {

// `text` as one word of a command line the shell reads: a path under the build tree holds the checkout's,
// which may have spaces in it.
inline std::string shellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace platform::testing
