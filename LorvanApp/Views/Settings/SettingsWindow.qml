import QtQuick
import QtQuick.Window
import Miravo.Design
import Miravo.ViewModels

// The settings window: one per process, made by the shell. A request for another category while it
// shows builds its content afresh (`generation`), so selection, search and unsaved input start anew.
Window {
    id: window
    required property SettingsRootModel model

    width: 1000
    height: 740
    minimumWidth: 940
    minimumHeight: 640
    title: "Settings"
    color: Theme.canvas

    // Ctrl+, while the window shows keeps it as it is.
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: window.requestActivate()
    }

    SheetBackdrop {
        anchors.fill: parent
        Loader {
            id: content
            anchors.fill: parent
            readonly property int generation: window.model.generation
            function build() {
                content.setSource("SettingsRoot.qml", { model: window.model })
            }
            // A replaced root is built anew.
            onGenerationChanged: content.build()
            Component.onCompleted: content.build()
        }
    }
}
