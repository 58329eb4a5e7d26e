import QtQuick
import Miravo.Design
import Miravo.Views

// The dictation pill in the states a dictation passes through, one above the other.
Rectangle {
    id: board
    // DictationPillModel objects, top to bottom.
    required property var pills

    color: Theme.canvas

    Column {
        anchors.centerIn: parent
        spacing: 32
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            SectionLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Dictation · interface preview"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "A little space for your voice."
                font.family: Theme.serifFamily
                font.pixelSize: 32
                font.weight: Font.Medium
                color: Theme.ink
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Static UI states. No microphone or system audio is active."
                font.pixelSize: 13
                color: Theme.muted
            }
        }
        Repeater {
            model: board.pills
            DictationPill {
                required property var modelData
                anchors.horizontalCenter: parent.horizontalCenter
                model: modelData
            }
        }
    }
}
