#pragma once
#include <gtest/gtest.h>

#include <string>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"

namespace DuzudAdeve::luxtts_testing {

// The LuxTtsError the call throws (a test failure when it throws none).
template <class F>
LuxTtsError caught(F&& f) {
    try {
        f();
    } catch (const LuxTtsError& error) {
        return error;
    }
    ADD_FAILURE() << "no LuxTtsError";
    return LuxTtsError::downloadFailed("none");
}

// The text with runs of spaces made one and its ends trimmed: what the phonemizer reads.
inline std::string collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace DuzudAdeve::luxtts_testing
