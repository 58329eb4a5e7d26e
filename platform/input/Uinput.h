#pragma once
#include <linux/input.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input/PasteKeystroke.h"

namespace platform {

// The key events of a chord as a keyboard sends them: each key down in order, then up in reverse, each
// event followed by its report (SYN_REPORT), so the chord reads as pressed by hand.
std::vector<input_event> chordEvents(PasteKeystroke::Chord chord);

// Sends the paste chord through a keyboard of its own made with the kernel's uinput, which any compositor
// takes as the user's. Such a keyboard sends key positions that the compositor reads through the user's
// layout, so it types no text itself; only Shift+Insert is the same chord in every layout (the key that
// types V moves with the layout). Needs write access to /dev/uinput, which the `input` group is given by a
// udev rule on some systems only. The keyboard is made at the first paste and kept: the compositor takes a
// moment to find a new one.
class UinputKeystroke final : public PasteKeystroke {
public:
    explicit UinputKeystroke(std::string device = "/dev/uinput");
    ~UinputKeystroke() override;
    UinputKeystroke(const UinputKeystroke&) = delete;
    UinputKeystroke& operator=(const UinputKeystroke&) = delete;

    bool isAvailable() const override;
    bool send(Chord chord) override;
    std::string roadName() const override { return "a uinput keyboard"; }

    // How long a new keyboard is given to be found, and the pause between two events.
    static constexpr std::chrono::milliseconds settle{600};
    static constexpr std::chrono::milliseconds pause{4};

private:
    bool open();

    std::string device_;
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace platform
