import QtQuick
import Miravo.Design

// The one surface behind every button of the application's own: a fill (ink when prominent, surface
// when outlined, none otherwise), the content, a wash that shows under the pointer and deepens while
// pressed, and a hairline border when outlined; the whole fades to 0.4 when disabled. Hover and press
// changes ease with their springs; preview and enabled changes apply at once.
Item {
    id: surface
    property Item contentItem
    property bool pressed: false
    property bool prominent: false
    property bool outlined: false
    // The pointer is over the surface (the owning button's hover tracking).
    property bool hovered: false
    property real radius: 8
    property real reveal: 1

    readonly property var previewHover: PreviewEnvironment.hover
    property real wash: 0

    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    opacity: (enabled ? 1 : 0.4) * reveal

    function refreshWash(duration: int) {
        washAnimation.stop()
        const target = DesignRules.washOpacity(surface.enabled, surface.pressed, surface.previewHover, surface.hovered)
        if (duration > 0 && !Appearance.reduceMotion) {
            washAnimation.to = target
            washAnimation.duration = duration
            washAnimation.start()
        } else {
            surface.wash = target
        }
    }
    onHoveredChanged: refreshWash(Motion.hover)
    onPressedChanged: refreshWash(Motion.press)
    onEnabledChanged: refreshWash(0)
    onPreviewHoverChanged: refreshWash(0)
    Component.onCompleted: refreshWash(0)
    NumberAnimation {
        id: washAnimation
        target: surface
        property: "wash"
        Component.onCompleted: Motion.applyCurve(washAnimation)
    }

    onContentItemChanged: {
        if (!contentItem)
            return
        contentItem.parent = surface
        contentItem.z = 1
        contentItem.anchors.fill = surface
    }

    Rectangle {
        anchors.fill: parent
        radius: surface.radius
        color: surface.prominent ? Theme.ink : surface.outlined ? Theme.surface : Theme.clear
    }
    Rectangle {
        z: 2
        anchors.fill: parent
        radius: surface.radius
        color: surface.prominent ? Theme.surface : Theme.ink
        opacity: surface.wash
    }
    Rectangle {
        z: 3
        anchors.fill: parent
        radius: surface.radius
        color: Theme.clear
        border.width: 1
        border.color: surface.outlined ? Theme.stroke : Theme.clear
    }
}
