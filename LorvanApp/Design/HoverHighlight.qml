import QtQuick
import Miravo.Design

// A rounded hover and selection background behind its content (sidebar entries, category lists,
// tabs): the hover colour while the pointer is over it, the selected colour when `selected`, which
// always comes from the caller. Hover fades with the hover spring, selection with the state spring.
Item {
    id: root
    default property Item content
    property bool selected: false
    property real radius: 8
    property color hoverColor: Theme.hover
    property color selectedColor: Theme.selection
    readonly property bool hovering: pointer.hovered

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0

    onContentChanged: {
        if (!content)
            return
        content.parent = root
        content.z = 1
        content.anchors.fill = root
    }

    HoverHandler { id: pointer }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.hoverColor
        opacity: pointer.hovered ? 1 : 0
        MotionBehavior on opacity { duration: Motion.hover }
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.selectedColor
        opacity: root.selected ? 1 : 0
        MotionBehavior on opacity { duration: Motion.state }
    }
}
