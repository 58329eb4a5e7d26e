import QtQuick
import Miravo.Design

// The export button of a screen's header: the share symbol on the outlined surface, opening the
// formats' menu below it. `entries` are {id, title} as the view models list them; `chosen` gets the id.
ButtonBase {
    id: control
    property var entries: []
    signal chosen(string id)

    objectName: "exportMenu"
    text: qsTr("Export")
    Accessible.role: Accessible.ButtonMenu
    Accessible.description: qsTr("Export as PDF or Markdown")
    onClicked: menu.openAt(control.width - menu.width, control.height + 4, -4)

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        outlined: true
        contentItem: Item {
            implicitWidth: 34
            implicitHeight: 28
            Symbol {
                anchors.centerIn: parent
                name: "square.and.arrow.up"
                size: 14
                color: Theme.ink
            }
        }
    }
    HoverTip {
        visible: control.hovered && !menu.opened
        text: qsTr("Export as PDF or Markdown")
    }
    ContextMenu {
        id: menu
        entries: control.entries.map(entry => ({ title: entry.title, run: () => control.chosen(entry.id) }))
    }
}
