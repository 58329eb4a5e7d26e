import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The main window's content: it binds to its view model and lays out, nothing more.
Rectangle {
    id: root
    required property MainWindowViewModel viewModel

    implicitWidth: 1100
    implicitHeight: 720
    color: Theme.background

    Text {
        anchors.centerIn: parent
        text: root.viewModel.title
        font.pixelSize: Theme.fontTitle
        color: Theme.text
    }
}
