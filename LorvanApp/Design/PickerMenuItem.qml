import QtQuick

// One item of the choice field's menu: a check mark when it is the current choice, and its title, on
// the plain button surface.
PlainButton {
    id: entry
    property string title
    property bool current: false

    Accessible.name: entry.title
    Accessible.checked: entry.current

    Item {
        implicitWidth: 6 + check.width + 6 + label.implicitWidth + 12
        implicitHeight: 24

        Symbol {
            id: check
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: 10
            weight: 1.25
            color: Theme.ink
            visible: entry.current
        }
        Text {
            id: label
            x: 6 + check.width + 6
            anchors.verticalCenter: parent.verticalCenter
            text: entry.title
            font.pixelSize: 13
            color: Theme.ink
        }
    }
}
