import QtQuick
import Miravo.Design

// One setting: its title and optional explanation at the leading edge, its control at the trailing
// edge, level with the title's first line. A long explanation makes the row taller, never wider.
Item {
    id: row
    property string title
    property string detail
    default property alias control: controlSlot.data

    implicitWidth: labels.implicitWidth + 16 + controlSlot.implicitWidth
    implicitHeight: Math.max(labels.implicitHeight, controlSlot.implicitHeight)
    Accessible.role: Accessible.Grouping
    Accessible.name: row.title
    Accessible.description: row.detail

    Column {
        id: labels
        anchors.left: parent.left
        anchors.right: controlSlot.left
        anchors.rightMargin: 16
        spacing: 3
        Text {
            id: titleText
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.ink
        }
        Text {
            visible: row.detail !== ""
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
    }
    Item {
        id: controlSlot
        anchors.right: parent.right
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        width: implicitWidth
        height: implicitHeight
        // The control's middle sits on the title's first line.
        y: Math.max(0, titleText.y + Math.min(titleText.implicitHeight, 18) / 2 - height / 2)
    }
}
