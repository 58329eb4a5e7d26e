import QtQuick
import Miravo.Design

// One problem line with its one-click remedy; long texts wrap, never cut.
Rectangle {
    id: row
    property string text
    property string action
    property bool showsButton: false
    signal run

    implicitHeight: line.implicitHeight + 20
    radius: 10
    color: Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.09)

    Row {
        id: line
        x: 12
        y: 10
        width: row.width - 24
        spacing: 8
        Symbol {
            id: mark
            name: "exclamationmark.triangle.fill"
            size: 11
            color: Theme.warning
            y: 2
        }
        Announcer { text: row.text }
        StateText {
            width: line.width - mark.width - line.spacing - (button.visible ? button.width + 12 : 0)
            text: row.text
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.ink
        }
        SmallOutlinedButton {
            id: button
            visible: row.showsButton
            text: row.action
            onClicked: row.run()
        }
    }
}
