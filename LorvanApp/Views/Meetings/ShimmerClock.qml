import QtQuick
import Miravo.Design

// The shimmer's phase: 0 up to 1 every 1.8 s in step with the clock, so every shimmering view on
// screen moves together; `active` false with reduce motion (no dimming, no band).
QtObject {
    id: clock
    readonly property bool active: !Appearance.reduceMotion
    // A hidden view's items still change with the phase, and each change asks the window for a frame.
    property bool shown: true
    // Still at 0 with reduce motion: a still frame is the same whenever it is drawn.
    property real phase: clock.active ? now() : 0

    function now(): real {
        return (Date.now() % Theme.shimmerSweep) / Theme.shimmerSweep
    }
    // The mask's opacity at `x` across a width `w`: 45 % everywhere, rising to 100 % under the band
    // (0.6 w wide), whose leading edge travels from -0.6 w to +1.0 w.
    function alphaAt(x: real, w: real): real {
        if (!active || w <= 0)
            return 1
        const centre = (phase * 1.6 - 0.3) * w
        const band = Math.max(0, 1 - Math.abs(x - centre) / (0.3 * w))
        return 0.45 + 0.55 * band
    }

    readonly property Timer ticker: Timer {
        interval: Theme.frameInterval
        repeat: true
        running: clock.active && clock.shown
        onTriggered: clock.phase = clock.now()
        onRunningChanged: clock.phase = clock.active ? clock.now() : 0
    }
}
