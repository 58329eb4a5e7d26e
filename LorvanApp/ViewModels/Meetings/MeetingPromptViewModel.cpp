#include "LorvanApp/ViewModels/Meetings/MeetingPromptViewModel.h"

namespace LorvanApp {

MeetingPromptViewModel::MeetingPromptViewModel(LorvanMeet::MeetingWindow meeting, std::function<void()> onStart,
                                               std::function<void()> onDismiss, QObject* parent)
    : QObject(parent), meeting_(std::move(meeting)), onStart_(std::move(onStart)), onDismiss_(std::move(onDismiss)) {}

QString MeetingPromptViewModel::headline() const {
    return tr("%1 started").arg(QString::fromUtf8(LorvanMeet::rawValue(meeting_.platform).data()));
}

void MeetingPromptViewModel::record() {
    // Copied: the action may end this view model's panel, and with it this object.
    if (auto action = onStart_) action();
}

void MeetingPromptViewModel::close() {
    if (auto action = onDismiss_) action();
}

}  // namespace LorvanApp
