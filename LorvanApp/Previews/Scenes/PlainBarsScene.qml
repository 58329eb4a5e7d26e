import QtQuick
import Miravo.Design

// The reference scene of the pill's frame benchmark: the pill scene's size and seven bars following
// the same level, with nothing else (no text, symbol, shadow or animation).
Rectangle {
    id: scene
    property real level: 0

    color: Theme.canvas
    Rectangle {
        anchors.centerIn: parent
        width: parent.width - 64
        height: parent.height - 64
        radius: height / 2
        color: Theme.pillFill
        Row {
            anchors.centerIn: parent
            spacing: 2.5
            Repeater {
                model: Array(7).fill(scene)
                Rectangle {
                    required property var modelData  // the scene
                    anchors.verticalCenter: parent.verticalCenter
                    width: 3
                    height: 3 + modelData.level * 17
                    radius: 1.5
                    color: Theme.violet
                }
            }
        }
    }
}
