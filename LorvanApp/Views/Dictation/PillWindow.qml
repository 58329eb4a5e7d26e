import QtQuick
import QtQuick.Window
import Miravo.Design
import Miravo.ViewModels

// The floating panel that holds the dictation pill: frameless, above other windows, never focused,
// and transparent to the pointer so clicks reach the window underneath. On X11 it is an
// override-redirect window, which the window manager neither focuses nor confines to one desktop.
// (Keeping it out of screenshots has no X11 counterpart: capture tools see it.)
Window {
    id: window
    required property DictationPillModel model

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
           | Qt.WindowTransparentForInput
    color: Theme.clear
    width: container.implicitWidth
    height: container.implicitHeight

    Item {
        id: container
        // 32 points of clear margin on every side leave room for the pill's shadow.
        implicitWidth: pill.implicitWidth + 2 * 32
        implicitHeight: pill.implicitHeight + 2 * 32
        DictationPill {
            id: pill
            x: 32
            y: 32
            model: window.model
        }
    }
}
