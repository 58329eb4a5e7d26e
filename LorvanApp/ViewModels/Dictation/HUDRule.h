#pragma once
#include <chrono>
#include <functional>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp {

// When the floating dictation panel shows and hides, following each change of the dictation state
// (never the state at launch). An error hides the panel 3 s later only if the state is still an error
// then, so a dictation started in the meantime keeps it.
class HUDRule {
public:
    struct Panel {
        std::function<void()> show;  // builds it on first use, places it, orders it front
        std::function<void()> hide;
        std::function<void()> repositionLater;  // on the next turn of the main loop
    };
    static constexpr std::chrono::seconds errorHideDelay{3};

    HUDRule(Panel panel, std::function<DictationPhase()> currentState, platform::TimerService& timers,
            std::function<void(std::function<void()>)> postToMain);

    void stateChanged(DictationPhase state);

private:
    Panel panel_;
    std::function<DictationPhase()> currentState_;
    platform::TimerService& timers_;
    std::function<void(std::function<void()>)> post_;
};

}  // namespace LorvanApp
