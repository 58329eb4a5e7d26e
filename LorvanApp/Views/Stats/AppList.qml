import QtQuick
import Miravo.Design

// A per-application list behind its "By app · n apps" toggle (the disclosure look of the design
// system; the rows are laid out here, where they can reach the list).
Column {
    id: list
    property string title
    property bool expanded: false
    property var rows: []
    signal toggled(bool open)

    spacing: 14

    PlainButton {
        width: list.width
        Accessible.name: list.title
        Accessible.description: list.expanded ? "Expanded" : "Collapsed"
        onClicked: list.toggled(!list.expanded)
        MenuRow {
            text: list.title
            chevronRotation: list.expanded ? 180 : 0
        }
    }
    Column {
        visible: list.expanded
        width: list.width
        spacing: 12
        leftPadding: 4
        rightPadding: 4
        Repeater {
            model: list.rows.map(r => ({ list: list, row: r }))
            Column {
                id: app
                required property var modelData
                width: app.modelData.list.width - 8
                spacing: 5
                Item {
                    width: parent.width
                    implicitHeight: name.implicitHeight
                    StateText {
                        Accessible.name: app.modelData.row.name + ", " + app.modelData.row.detail
                        id: name
                        anchors.left: parent.left
                        anchors.right: detail.left
                        anchors.rightMargin: 8
                        text: app.modelData.row.name
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: app.modelData.row.muted ? Theme.muted : Theme.ink
                    }
                    Text {
                        id: detail
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: app.modelData.row.detail
                        font.pixelSize: 11
                        color: Theme.muted
                    }
                }
                Item {
                    width: parent.width
                    height: 6
                    Rectangle {
                        width: Math.max(app.modelData.row.fraction * parent.width, 3)
                        height: parent.height
                        radius: 3
                        color: app.modelData.row.muted ? Theme.stroke : Theme.violet
                    }
                }
            }
        }
    }
}
