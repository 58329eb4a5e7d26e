import QtQuick
import QtQuick.Window
import Miravo.Design
import Miravo.ViewModels

Window {
    id: window
    required property MainWindowViewModel viewModel

    width: content.implicitWidth
    height: content.implicitHeight
    // The sidebar and a readable pane: below this the status line and the panes' columns break.
    minimumWidth: 640
    minimumHeight: Math.ceil(content.minimumHeight)
    visible: true
    title: window.viewModel.title
    color: Theme.background

    MainWindow {
        id: content
        anchors.fill: parent
        viewModel: window.viewModel
    }
}
