#pragma once
#include <cstdint>
#include <stop_token>
#include <string>

#include "polish/Polishers/PolishContext.h"

namespace LorvanPolish {

// Turns the raw text of one dictation into the text that is pasted. Implementations are immutable
// and may be used from any thread; `polish` blocks only inside a request and honours `stop`.
class Polisher {
public:
    virtual ~Polisher() = default;
    virtual std::string name() const = 0;
    // What the polisher is expected to add to a dictation, in milliseconds.
    virtual std::int64_t expectedLatencyMs() const = 0;
    virtual std::string polish(const std::string& text, const PolishContext& context,
                               std::stop_token stop = {}) const = 0;
};

}  // namespace LorvanPolish
