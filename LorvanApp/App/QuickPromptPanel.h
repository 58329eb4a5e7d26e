#pragma once
#include <QQmlEngine>

#include "LorvanApp/Controllers/Meetings/MeetingPromptController.h"

namespace LorvanApp {

// The record-this-call panel as a Qt Quick window: frameless, transparent, never focused, above
// every window and on every desktop. X11 has no way to keep a window out of screen captures; the
// panel shows in them.
PromptPanelFactory quickPromptPanels(QQmlEngine& engine);

// The screens in the system's order (the primary first) and the pointer, for the placement.
MeetingPromptController::Screens currentScreens();

}  // namespace LorvanApp
