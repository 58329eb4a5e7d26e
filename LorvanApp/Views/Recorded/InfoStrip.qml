import QtQuick
import Miravo.Design

// A quiet one-line strip above a document: a symbol, a text, and the document's own small actions.
Item {
    id: strip
    property string symbol
    property string text
    default property alias actions: actionRow.data
    implicitHeight: Math.max(28, actionRow.implicitHeight)
    implicitWidth: row.implicitWidth + actionRow.implicitWidth + 8
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: strip.symbol
            size: 12
            color: Theme.muted
        }
        StateText {
            anchors.verticalCenter: parent.verticalCenter
            text: strip.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.muted
        }
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
    }
}
