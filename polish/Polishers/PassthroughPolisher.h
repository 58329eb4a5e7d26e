/*
 * Returns the text exactly as given, blanks included, and ignores context and stop token; with no
 * request to wait for, its expected latency is zero.
 */
#pragma once
#include "polish/Polishers/Polisher.h"

namespace LorvanPolish {

// The transcription as it is, untouched.
class PassthroughPolisher final : public Polisher {
public:
    std::string name() const override { return "Whisper only"; }
    std::int64_t expectedLatencyMs() const override { return 0; }
    std::string polish(const std::string& text, const PolishContext&, std::stop_token = {}) const override {
        return text;
    }
};

}  // namespace LorvanPolish
