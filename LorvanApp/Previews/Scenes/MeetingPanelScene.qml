import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The tray window's meeting card with room around it, on the window canvas.
Rectangle {
    id: scene
    required property TrayViewModel viewModel

    color: Theme.canvas

    MeetingPanel {
        x: 16
        y: 16
        width: scene.width - 32
        viewModel: scene.viewModel
    }
}
