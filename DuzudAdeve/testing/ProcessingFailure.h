#pragma once
#include <gtest/gtest.h>

#include <string>

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve::testing {

// The message of the ASRError::processingFailed that `fn` throws, or "no error".
template <class Fn>
std::string processingFailure(Fn&& fn) {
    try {
        fn();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::processingFailed);
        return e.message();
    }
    return "no error";
}

}  // namespace DuzudAdeve::testing
