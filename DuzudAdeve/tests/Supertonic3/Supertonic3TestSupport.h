#pragma once
#include <gtest/gtest.h>

#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Error.h"

namespace DuzudAdeve::supertonic3_testing {

// The Supertonic3Error the call throws (a test failure when it throws none).
template <class F>
Supertonic3Error caught(F&& f) {
    try {
        f();
    } catch (const Supertonic3Error& error) {
        return error;
    }
    ADD_FAILURE() << "no Supertonic3Error";
    return Supertonic3Error::notInitialized();
}

}  // namespace DuzudAdeve::supertonic3_testing
