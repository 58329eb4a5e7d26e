import QtQuick
import Miravo.Design

// A small capsule mark of the Models pane ("EN only", "verbatim", "not downloaded"…): orange stays
// orange, every other mark is written in the muted colour.
Rectangle {
    id: badge
    property string text
    property bool orange: false

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Theme.canvas
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.Medium
        color: badge.orange ? Theme.warningText : Theme.muted
    }
}
