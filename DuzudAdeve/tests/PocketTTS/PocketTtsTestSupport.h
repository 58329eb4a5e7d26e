#pragma once
// What the family's tests share: the generated fixture folder and its tokenizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"

#include "DuzudAdeve/TTS/FrontEnd/SentencePieceTokenizer.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/testing/TestPaths.h"

namespace DuzudAdeve::pockettts_testing {

inline std::filesystem::path modelsDir() { return POCKETTTS_TEST_MODELS; }

inline SentencePieceTokenizer loadTokenizer() {
    const auto bytes = readFileBytes(modelsDir() / "tokenizer.model");
    return SentencePieceTokenizer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

inline const SentencePieceTokenizer& tokenizer() {
    static const SentencePieceTokenizer instance = loadTokenizer();
    return instance;
}

// The text of the PocketTTSError::processingFailed that `call` throws, or "(no error)".
template <class Call>
std::string processingFailure(Call&& call) {
    try {
        call();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
        return error.text();
    }
    return "(no error)";
}

}  // namespace DuzudAdeve::pockettts_testing
