import QtQuick
import QtQuick.Window
import Miravo.Design
import Miravo.ViewModels

Window {
    id: window
    required property MainWindowViewModel viewModel

    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: Math.ceil(content.minimumWidth)
    minimumHeight: Math.ceil(content.minimumHeight)
    visible: true
    title: window.viewModel.title
    color: Theme.background

    SheetBackdrop {
        anchors.fill: parent
        MainWindow {
            id: content
            anchors.fill: parent
            viewModel: window.viewModel
        }
    }
}
