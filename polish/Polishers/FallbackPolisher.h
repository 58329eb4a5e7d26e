#pragma once
#include <functional>
#include <memory>

#include "polish/Polishers/Polisher.h"

namespace LorvanPolish {

// Asks the primary polisher and, when it fails, logs that once and asks the secondary; only the
// secondary's failure reaches the caller.
class FallbackPolisher final : public Polisher {
public:
    // Receives the one error line; the application's log unless a test listens.
    using ErrorLog = std::function<void(const std::string&)>;

    FallbackPolisher(std::shared_ptr<const Polisher> primary, std::shared_ptr<const Polisher> secondary,
                     ErrorLog log = {});

    std::string name() const override { return name_; }
    std::int64_t expectedLatencyMs() const override { return expectedLatencyMs_; }
    std::string polish(const std::string& text, const PolishContext& context, std::stop_token stop = {}) const override;

private:
    std::shared_ptr<const Polisher> primary_;
    std::shared_ptr<const Polisher> secondary_;
    ErrorLog log_;
    std::string name_;
    std::int64_t expectedLatencyMs_;
};

}  // namespace LorvanPolish
