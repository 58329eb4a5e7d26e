import QtQuick
import Miravo.Design

// Every kind of button in its normal, hovered, pressed and disabled look, and the document tabs hovered.
Rectangle {
    id: board
    color: Theme.canvas

    component Buttons: Row {
        id: buttons
        property string text
        property bool prominent: false
        spacing: 18
        QuietButton {
            anchors.verticalCenter: parent.verticalCenter
            text: buttons.text
            prominent: buttons.prominent
        }
        QuietButton {
            anchors.verticalCenter: parent.verticalCenter
            PreviewEnvironment.hover: true
            text: buttons.text
            prominent: buttons.prominent
        }
        // Pressed cannot be forced on a button: its surface is drawn as pressed instead.
        ButtonSurface {
            anchors.verticalCenter: parent.verticalCenter
            pressed: true
            prominent: buttons.prominent
            outlined: !buttons.prominent
            contentItem: Text {
                text: buttons.text
                font.pixelSize: 12
                font.weight: Font.Medium
                color: buttons.prominent ? Theme.surface : Theme.ink
                leftPadding: 14
                rightPadding: 14
                topPadding: 9
                bottomPadding: 9
            }
        }
        QuietButton {
            anchors.verticalCenter: parent.verticalCenter
            enabled: false
            text: buttons.text
            prominent: buttons.prominent
        }
    }

    Column {
        x: 36
        y: 36
        width: parent.width - 72
        spacing: 28
        Text {
            text: "Every action has a response."
            font.family: Theme.serifFamily
            font.pixelSize: 30
            font.weight: Font.Medium
            color: Theme.ink
        }
        Text {
            text: "Normal · Hover · Pressed · Disabled"
            font.pixelSize: Theme.fontBody
            color: Theme.muted
        }
        Buttons {
            text: "View summary"
        }
        Buttons {
            text: "Create summary"
            prominent: true
        }
        DocumentTabs {
            PreviewEnvironment.hover: true
            items: ["Summary", "Transcript"]
            selection: "Summary"
        }
    }
    Text {
        x: 36
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 36
        text: "Static native UI states · no recording or playback"
        font.pixelSize: Theme.fontCaption
        color: Theme.muted
    }
}
