import QtQuick
import Miravo.Design
import Miravo.ViewModels

// One line under the transcript saying what the live transcription is doing now.
Row {
    id: line
    required property LiveMeetingViewModel model

    spacing: 12
    Accessible.role: Accessible.StaticText
    Accessible.name: line.model.activityText

    Item {
        width: 26
        height: 18
        anchors.verticalCenter: parent.verticalCenter
        LevelBars {
            anchors.centerIn: parent
            visible: line.model.activityGlyph === "levelBars"
            level: line.model.heardLevel
            barHeight: 16
        }
        TypingDots {
            anchors.centerIn: parent
            visible: line.model.activityGlyph === "typingDots"
            size: 5
        }
        BreathingDot {
            anchors.centerIn: parent
            visible: line.model.activityGlyph === "breathingDot"
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: line.model.activityText
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.muted
        // A new text fades in over the old one's place.
        Behavior on text {
            enabled: !Appearance.reduceMotion
            SequentialAnimation {
                NumberAnimation { target: line; property: "opacity"; to: 0.4; duration: Motion.state / 2 }
                PropertyAction {}
                NumberAnimation { target: line; property: "opacity"; to: 1; duration: Motion.state / 2 }
            }
        }
    }
}
