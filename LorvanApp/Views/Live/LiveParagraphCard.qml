import QtQuick
import Miravo.Design

// One paragraph of the live transcript: the speaker's name and time at the start of a run (after the
// recording), the text on a card whose corners join the cards of one run, and the overlap note.
Column {
    id: row
    required property string text
    required property bool settled
    required property bool overlapping
    required property real topRadius
    required property real bottomRadius
    required property real gapAbove
    required property bool header
    required property bool avatar
    required property bool pending
    required property string speakerName
    required property string time
    required property string overlapNote

    spacing: 8
    topPadding: gapAbove

    Row {
        visible: row.header
        spacing: 8
        SpeakerAvatar {
            visible: row.avatar
            anchors.verticalCenter: parent.verticalCenter
            name: row.speakerName
            size: 24
        }
        StateText {
            anchors.verticalCenter: parent.verticalCenter
            text: row.speakerName
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: row.pending ? Theme.muted : Theme.speakerHue(row.speakerName)
        }
        StateText {
            anchors.verticalCenter: parent.verticalCenter
            text: row.time
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.muted
        }
    }
    // The card: its upper half drawn with the top corners' radius, its lower half with the bottom
    // corners', so the cards of one run read as one block.
    Item {
        id: card
        width: row.width
        height: body.implicitHeight
        Item {
            width: card.width
            height: card.height / 2
            clip: true
            Rectangle {
                width: card.width
                height: card.height
                radius: row.topRadius
                color: Theme.surface
                border.width: 0.5
                border.color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.6)
            }
        }
        Item {
            y: card.height / 2
            width: card.width
            height: card.height - y
            clip: true
            Rectangle {
                y: -card.height / 2
                width: card.width
                height: card.height
                radius: row.bottomRadius
                color: Theme.surface
                border.width: 0.5
                border.color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.6)
            }
        }
        TextEdit {
            id: body
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 14
            bottomPadding: 14
            text: row.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 15
            color: row.settled ? Theme.ink : Theme.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: row.text
            MotionBehavior on color { duration: Motion.reveal }
        }
    }
    Row {
        visible: row.overlapping
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "waveform.badge.exclamationmark"
            size: 12
            color: Theme.warningText
        }
        StateText {
            anchors.verticalCenter: parent.verticalCenter
            text: row.overlapNote
            font.pixelSize: 11
            color: Theme.warningText
        }
    }
}
