#pragma once

namespace LorvanApp {

// A window of its own around the design module's question card. `answer` turns from -1 to 1 for the
// prominent answer, or to 0 for the other one and for closing the window. Its height is not held: the
// card's text wraps only once the window is shown, and a maximum fixed at that moment would keep the
// window short, its question cut off.
inline constexpr const char* questionWindowSource =
    "import QtQuick\nimport Miravo.Design\n"
    "Window { id: dialog; property alias card: card; property int answer: -1\n"
    "  flags: Qt.Dialog; modality: Qt.ApplicationModal; color: Theme.surface\n"
    "  width: card.implicitWidth; height: card.implicitHeight\n"
    "  minimumWidth: width; maximumWidth: width\n"
    "  onClosing: answer = 0\n"
    "  QuestionCard { id: card; anchors.fill: parent; focus: true\n"
    "    onAccepted: dialog.answer = 1; onRejected: dialog.answer = 0 } }\n";

}  // namespace LorvanApp
