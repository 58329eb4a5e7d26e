import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The dictation pill on the window canvas, with room for its shadow.
Rectangle {
    id: scene
    required property DictationPillModel model

    implicitWidth: pill.implicitWidth + 2 * 32
    implicitHeight: pill.implicitHeight + 2 * 32
    color: Theme.canvas

    DictationPill {
        id: pill
        objectName: "pill"
        x: 32
        y: 32
        model: scene.model
    }
}
