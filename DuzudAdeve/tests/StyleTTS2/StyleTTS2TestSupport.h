#pragma once
#include <gtest/gtest.h>

#include "DuzudAdeve/TTS/StyleTTS2Error.h"

namespace DuzudAdeve::styletts2_testing {

// The StyleTTS2Error the call throws (a test failure when it throws none).
template <class F>
StyleTTS2Error caught(F&& f) {
    try {
        f();
    } catch (const StyleTTS2Error& error) {
        return error;
    }
    ADD_FAILURE() << "no StyleTTS2Error";
    return StyleTTS2Error::notInitialized();
}

}  // namespace DuzudAdeve::styletts2_testing
