import QtQuick

// The application's card look: a fill in a rounded rectangle, a hairline border inside its edge and a
// soft shadow, deeper when `lifted` (a hovered tile).
Item {
    id: root
    default property Item content
    property real radius: 14
    property color fill: Theme.surface
    property bool lifted: false

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0

    onContentChanged: {
        if (!content)
            return
        content.parent = root
        content.z = 1
        content.anchors.fill = root
    }

    SoftShadow {
        anchors.fill: parent
        radius: root.radius
        blur: root.lifted ? 14 : 6
        offsetY: root.lifted ? 5 : 2
        strength: root.lifted ? 0.08 : 0.035
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.fill
    }
    Rectangle {
        z: 2
        anchors.fill: parent
        radius: root.radius
        color: Theme.clear
        border.width: 1
        border.color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.7)
    }
}
