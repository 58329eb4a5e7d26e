import QtQuick
import QtQuick.Shapes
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
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.speakerName
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: row.pending ? Theme.muted : Theme.speakerHue(row.speakerName)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.time
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.features: { "tnum": 1 }
            color: Theme.muted
        }
    }
    Item {
        width: row.width
        height: body.implicitHeight
        Shape {
            anchors.fill: parent
            preferredRendererType: Shape.CurveRenderer
            ShapePath {
                readonly property real w: row.width
                readonly property real h: body.implicitHeight
                readonly property real t: row.topRadius
                readonly property real b: row.bottomRadius
                fillColor: Theme.surface
                strokeColor: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.6)
                strokeWidth: 0.5
                startX: t; startY: 0
                PathLine { x: w - t; y: 0 }
                PathArc { x: w; y: t; radiusX: t; radiusY: t }
                PathLine { x: w; y: h - b }
                PathArc { x: w - b; y: h; radiusX: b; radiusY: b }
                PathLine { x: b; y: h }
                PathArc { x: 0; y: h - b; radiusX: b; radiusY: b }
                PathLine { x: 0; y: t }
                PathArc { x: t; y: 0; radiusX: t; radiusY: t }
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
            Behavior on color { enabled: !Appearance.reduceMotion; ColorAnimation { duration: 250 } }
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
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("people talking at the same time")
            font.pixelSize: 11
            color: Theme.warningText
        }
    }
}
