import QtQuick
import Miravo.Design

// One keyboard key as a small raised cap with its short label, in its own font and colour wherever
// it stands.
Item {
    id: cap
    property string label

    implicitWidth: text.implicitWidth + 14
    implicitHeight: text.implicitHeight + 6
    Accessible.ignored: true

    // The crisp lower edge that makes the cap look raised.
    Rectangle {
        y: 1
        width: parent.width
        height: parent.height
        radius: 5
        color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.08)
    }
    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Theme.surface
        border.width: 1
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.14)
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: cap.label
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.Medium
        color: Theme.ink
    }
}
