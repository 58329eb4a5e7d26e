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
    // Off while the card is taken from the list's pool for another paragraph: only a paragraph that
    // settles fades its colour.
    property bool recolours: true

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
    // corners', so the cards of one run read as one block. Each half carries its part of the faint shadow.
    Item {
        id: card
        objectName: "card"
        width: row.width
        height: body.implicitHeight
        CardHalf {
            upper: true
            radius: row.topRadius
            cardWidth: card.width
            cardHeight: card.height
        }
        CardHalf {
            upper: false
            radius: row.bottomRadius
            cardWidth: card.width
            cardHeight: card.height
        }
        TextEdit {
            id: body
            objectName: "cardText"
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 14
            // The document leaves the line spacing under the last line too.
            bottomPadding: 14 - spacing.spacing
            text: row.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 15
            color: row.settled ? Theme.ink : Theme.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: row.text
            MotionBehavior on color {
                duration: Motion.reveal
                enabled: row.recolours && !Appearance.reduceMotion
            }
            LineSpacing {
                id: spacing
                document: body.textDocument
                spacing: 5
            }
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

    // One half of the card, cut at its middle: the shadow beyond that half's edges, then the fill and the
    // hairline with that half's corners.
    component CardHalf: Item {
        id: half
        required property bool upper
        required property real radius
        required property real cardWidth
        required property real cardHeight
        // On a whole pixel: clipped at a half pixel, the two halves leave a faint line between them.
        readonly property real middle: Math.round(half.cardHeight / 2)

        x: -shadow.margin
        y: half.upper ? -shadow.margin : half.middle
        width: half.cardWidth + 2 * shadow.margin
        height: (half.upper ? half.middle : half.cardHeight - half.middle) + shadow.margin
        clip: true
        SoftShadow {
            id: shadow
            x: shadow.margin
            y: half.upper ? shadow.margin : -half.middle
            width: half.cardWidth
            height: half.cardHeight
            radius: half.radius
            blur: 4
            offsetY: 1
            strength: 0.035
        }
        Rectangle {
            anchors.fill: shadow
            radius: half.radius
            color: Theme.surface
            border.width: 0.5
            border.color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.6)
        }
    }
}
