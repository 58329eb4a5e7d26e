import QtQuick

// The face of the choice field: the current choice's title on one line, a flexible gap of at least 6
// and the up-and-down chevron at the trailing edge.
Item {
    id: field
    property string title

    implicitWidth: 10 + titleText.implicitWidth + 6 + chevron.width + 8
    implicitHeight: Math.max(titleText.implicitHeight, chevron.height) + 2 * 7

    Text {
        id: titleText
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: chevron.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: field.title
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.ink
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Symbol {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.up.chevron.down"
        size: 9
        weight: 1.25
        color: Theme.muted
    }
}
