import QtQuick
import Miravo.Design

// Fades its content between full and `lowest` opacity once per `period` seconds, every pulse of the
// same period in step (the phase comes from the shared clock, not from when the pulse appeared);
// still and opaque while reduce motion is on.
Item {
    id: pulse
    default property Item content
    property real period: 2
    property real lowest: 0.35

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0
    onContentChanged: if (content) content.parent = pulse

    opacity: LiveClock.pulseOpacity(LiveClock.seconds, period, lowest, Appearance.reduceMotion)
    LiveClockUse { active: pulse.visible && !Appearance.reduceMotion }
}
