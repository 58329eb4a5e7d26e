#pragma once
#include <gtest/gtest.h>

#include "DuzudAdeve/TTS/KokoroAneError.h"

namespace DuzudAdeve::kokoro_testing {

// The KokoroAneError the call throws (a test failure when it throws none).
template <class F>
KokoroAneError caught(F&& f) {
    try {
        f();
    } catch (const KokoroAneError& error) {
        return error;
    }
    ADD_FAILURE() << "no KokoroAneError";
    return KokoroAneError::downloadFailed("none");
}

}  // namespace DuzudAdeve::kokoro_testing
