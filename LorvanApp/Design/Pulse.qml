import QtQuick
import Miravo.Design

// Fades its content between full and `lowest` opacity once per `period` seconds, every pulse of the
// same period in step (the phase comes from the clock, not from when the pulse appeared); still and
// opaque while reduce motion is on.
Item {
    id: pulse
    default property Item content
    property real period: 2
    property real lowest: 0.35
    property real phase: 0

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0
    onContentChanged: if (content) content.parent = pulse

    function tick() {
        // Seconds since 2001-01-01 UTC, the same for every pulse of the application.
        const t = Date.now() / 1000 - 978307200
        pulse.phase = 0.5 * Math.cos(2 * Math.PI * t / pulse.period) + 0.5
    }
    opacity: Appearance.reduceMotion ? 1 : lowest + phase * (1 - lowest)

    Timer {
        interval: Theme.frameInterval
        repeat: true
        running: pulse.visible && !Appearance.reduceMotion
        triggeredOnStart: true
        onTriggered: pulse.tick()
    }
}
