import QtQuick
import Miravo.Design

// One hint line: the key's cap (two for a double press) in a 48-point column, so the texts of
// several lines start at one place, then what the key does, shrinking a little before it is cut.
// Where two caps of a long key name ("Right Alt") would leave the text no room, one cap and "×2"
// say the double press instead.
Item {
    id: hint
    // {caps, text, spoken}
    required property var line
    // The width the line may take; unbounded where it sizes itself.
    property real room: Infinity
    readonly property bool paired: hint.line.caps.length < 2
        || capMeasure.implicitWidth * hint.line.caps.length + 3 * (hint.line.caps.length - 1) + 8
           + label.implicitWidth * label.minimumPixelSize / label.font.pixelSize <= hint.room
    // The caps' column: 48 points, or wider when the caps need it; lines that show together share it,
    // so their texts start at one place.
    readonly property real capsWidth: caps.implicitWidth
    property real capsColumn: Math.max(48, capsWidth)

    implicitWidth: capsColumn + 8 + label.implicitWidth
    implicitHeight: Math.max(caps.implicitHeight, label.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: hint.line.spoken

    KeyCap {
        id: capMeasure
        visible: false
        label: hint.line.caps.length > 0 ? hint.line.caps[0] : ""
    }
    Row {
        id: caps
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: hint.paired ? hint.line.caps : hint.line.caps.slice(0, 1)
            KeyCap {
                required property string modelData
                label: modelData
            }
        }
        Text {
            visible: !hint.paired
            anchors.verticalCenter: parent.verticalCenter
            text: "×" + hint.line.caps.length
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.muted
        }
    }
    Text {
        id: label
        x: hint.capsColumn + 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(implicitWidth, hint.width - x))
        text: hint.line.text
        textFormat: Text.PlainText
        font.pixelSize: 11
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 9
        elide: Text.ElideRight
        color: Theme.muted
    }
}
