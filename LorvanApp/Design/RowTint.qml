import QtQuick
import Miravo.Design

// Tints a full-width list row at 70 % of the hover colour while the pointer is over any part of it;
// square corners and no selected state.
Item {
    id: root
    default property Item content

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
        color: Theme.hover
        opacity: pointer.hovered ? 0.7 : 0
        MotionBehavior on opacity { duration: Motion.hover }
    }
}
