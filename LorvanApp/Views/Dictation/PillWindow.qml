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
    // Without a compositing manager transparent pixels are black: no margin and no shadow then, and the
    // controller cuts the window to the capsule's shape.
    property bool composited: true
    readonly property int margin: composited ? 32 : 0

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
           | Qt.WindowTransparentForInput
    color: Theme.clear
    width: container.implicitWidth
    height: container.implicitHeight

    Item {
        id: container
        // The clear margin on every side leaves room for the pill's shadow.
        implicitWidth: pill.implicitWidth + 2 * window.margin
        implicitHeight: pill.implicitHeight + 2 * window.margin
        DictationPill {
            id: pill
            objectName: "pill"
            x: window.margin
            y: window.margin
            model: window.model
            shadowed: window.composited
        }
    }
}
