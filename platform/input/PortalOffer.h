#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::portal {

// Whether the session's desktop portal offers an interface, and at which version, asked once on a thread of
// its own and kept: the first call to the portal may start it, which takes half a minute where one of its
// backends hangs, and the question comes from the main thread. Copies share the one answer.
class InterfaceOffer {
public:
    // Starts asking.
    explicit InterfaceOffer(std::string interface);
    // How long a portal that is starting may take: half a minute where a backend of it hangs.
    static constexpr std::chrono::seconds startWait{30};

    // The answer this process keeps for the interface, asked at the first call.
    static InterfaceOffer kept(const std::string& interface);

    // Nothing until the answer is in; never waits.
    std::optional<bool> offered() const;
    // The version, waiting up to `wait` for the answer (off the main thread only); nothing when the
    // interface is not offered or no answer came in time.
    std::optional<std::uint32_t> version(std::chrono::milliseconds wait) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::portal
