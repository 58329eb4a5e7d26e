/*
 * Copies the controller's published dictation state and the model download's stage into the pill's
 * view model, one way and in a single pass. Nothing is kept between calls, so the pill is only as
 * fresh as the latest call and the caller has to repeat it after a change.
 */
#include "LorvanApp/Controllers/Dictation/DictationPillFeed.h"

#include "LorvanApp/Controllers/Dictation/DictationController.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"

namespace LorvanApp {

void feedDictationPill(const DictationController& controller, const LorvanVirel::ParakeetDownload::Stage& download,
                       DictationPillModel& pill) {
    using Status = DictationPillModel::Status;
    const auto& state = controller.state();
    Status status = Status::Idle;
    // There is no default case, so a compiler with switch warnings on can point out a Kind that is
    // not mapped; such a kind would show as Idle.
    switch (state.kind) {
        case DictationState::Kind::idle:
            status = Status::Idle;
            break;
        case DictationState::Kind::recording:
            status = Status::Recording;
            break;
        case DictationState::Kind::transcribing:
            status = Status::Transcribing;
            break;
        case DictationState::Kind::polishing:
            status = Status::Polishing;
            break;
        case DictationState::Kind::notice:
            status = Status::Notice;
            break;
        case DictationState::Kind::error:
            status = Status::Error;
            break;
    }
    pill.setStatus(status, QString::fromStdString(state.text));
    pill.setElapsed(controller.elapsed());
    pill.setLevel(controller.level());
    pill.setLanguage(controller.lastDetectedLanguageCode());
    pill.setHandsFree(controller.handsFree());
    pill.setKey(DictationPillModel::keySymbol(
        QString::fromStdString(LorvanInject::HotkeyTriggers::rawValue(controller.currentTrigger()))));
    // Both conditions count: with a download at 0.4 the pill gets 0.4 during a notice, but nullopt
    // while recording.
    const bool downloading = state.is(DictationState::Kind::notice) &&
                             download.kind == LorvanVirel::ParakeetDownload::Stage::Kind::downloading;
    pill.setDownload(downloading ? std::optional<double>(download.fraction) : std::nullopt);
}

}  // namespace LorvanApp
