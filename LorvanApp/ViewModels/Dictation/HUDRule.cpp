#include "LorvanApp/ViewModels/Dictation/HUDRule.h"

namespace LorvanApp {

HUDRule::HUDRule(Panel panel, std::function<DictationPhase()> currentState, platform::TimerService& timers,
                 std::function<void(std::function<void()>)> postToMain)
    : panel_(std::move(panel)), currentState_(std::move(currentState)), timers_(timers), post_(std::move(postToMain)) {}

void HUDRule::stateChanged(DictationPhase state) {
    if (state == DictationPhase::idle) {
        panel_.hide();
        return;
    }
    panel_.show();
    panel_.repositionLater();
    if (state != DictationPhase::error) return;
    // The timer outlives nothing it needs: the panel and the state getter are owned by the application
    // object, which lives for the whole process.
    timers_.schedule(errorHideDelay, [panel = panel_, current = currentState_, post = post_] {
        post([panel, current] {
            if (current() == DictationPhase::error) panel.hide();
        });
    });
}

}  // namespace LorvanApp
