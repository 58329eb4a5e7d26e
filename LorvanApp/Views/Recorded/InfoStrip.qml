import QtQuick
import Miravo.Design

// A quiet one-line strip above a document: a symbol, a text, and the document's own small actions.
// Where the strip is too narrow for both, the text ends in an ellipsis before the actions.
Item {
    id: strip
    property string symbol
    property string text
    default property alias actions: actionRow.data
    implicitHeight: Math.max(28, actionRow.implicitHeight)
    implicitWidth: glyph.width + row.spacing + label.implicitWidth + 8 + actionRow.implicitWidth
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Symbol {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            name: strip.symbol
            size: 12
            color: Theme.muted
        }
        StateText {
            id: label
            objectName: "infoStripText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, strip.width - glyph.width - row.spacing - 8 - actionRow.width))
            text: strip.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.muted
        }
    }
    Row {
        id: actionRow
        objectName: "infoStripActions"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
    }
}
