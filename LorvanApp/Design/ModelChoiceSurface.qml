import QtQuick
import Miravo.Design

// A selectable card of the Models pane: full width, content inset 15 at the leading edge; the canvas
// colour under the pointer, a lavender layer and an accent border while `selected` (the caller's).
Item {
    id: root
    default property Item content
    property bool selected: false
    readonly property bool hovering: pointer.hovered

    implicitWidth: (content ? content.implicitWidth : 0) + 2 * 15
    implicitHeight: (content ? content.implicitHeight : 0) + 2 * 15

    onContentChanged: {
        if (!content)
            return
        content.parent = root
        content.z = 2
        content.x = 15
        content.y = 15
        content.width = Qt.binding(() => Math.min(content.implicitWidth, root.width - 2 * 15))
        content.height = Qt.binding(() => root.height - 2 * 15)
    }

    HoverHandler { id: pointer }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.surface
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.canvas
        opacity: pointer.hovered ? 1 : 0
        MotionBehavior on opacity { duration: Motion.hover }
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.lavender
        opacity: root.selected ? 0.6 : 0
        MotionBehavior on opacity { duration: Motion.state }
    }
    Rectangle {
        z: 3
        anchors.fill: parent
        radius: 12
        color: Theme.clear
        border.width: 1
        border.color: Theme.stroke
    }
    Rectangle {
        z: 4
        anchors.fill: parent
        radius: 12
        color: Theme.clear
        border.width: 1.5
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65)
        opacity: root.selected ? 1 : 0
        MotionBehavior on opacity { duration: Motion.state }
    }
}
