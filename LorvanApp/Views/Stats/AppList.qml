import QtQuick
import Miravo.Design

// A per-application list behind its "By app · n apps" toggle.
DisclosureGroup {
    id: list
    property var rows: []
    signal toggled(bool open)

    onExpandedChanged: list.toggled(list.expanded)
    content: Component {
        Column {
            spacing: 12
            leftPadding: 4
            rightPadding: 4
            Repeater {
                model: list.rows
                Column {
                    id: app
                    required property var modelData
                    width: list.width - 8
                    spacing: 5
                    Item {
                        width: parent.width
                        implicitHeight: name.implicitHeight
                        Text {
                            id: name
                            anchors.left: parent.left
                            anchors.right: detail.left
                            anchors.rightMargin: 8
                            text: app.modelData.name
                            elide: Text.ElideRight
                            font.pixelSize: 12.5
                            font.weight: Font.Medium
                            color: app.modelData.muted ? Theme.muted : Theme.ink
                        }
                        Text {
                            id: detail
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: app.modelData.detail
                            font.pixelSize: 11
                            color: Theme.muted
                        }
                    }
                    Item {
                        width: parent.width
                        height: 6
                        Rectangle {
                            width: Math.max(app.modelData.fraction * parent.width, 3)
                            height: parent.height
                            radius: 3
                            color: app.modelData.muted ? Theme.stroke : Theme.violet
                        }
                    }
                }
            }
        }
    }
}
