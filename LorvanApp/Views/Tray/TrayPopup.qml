import QtQuick
import QtQuick.Window
import Miravo.Design
import Miravo.ViewModels

// The tray window itself: frameless, above other windows, out of the taskbar, closed when it loses
// the focus. Its size follows the column; the shell places it and keeps its top edge.
Window {
    id: popup
    required property TrayViewModel viewModel
    readonly property var labels: viewModel.labels

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: content.implicitWidth
    height: content.implicitHeight
    color: Theme.canvas
    title: popup.labels.name

    onActiveChanged: if (!active) popup.visible = false
    // Each time it opens, the permissions are asked again and watched until both are granted.
    onVisibleChanged: if (visible) popup.viewModel.appeared()

    // "Open Miravo" is the window's default action.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: popup.viewModel.openMain()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: popup.visible = false
    }

    TrayWindow {
        id: content
        anchors.fill: parent
        viewModel: popup.viewModel
    }
}
