import QtQuick
import Miravo.Design

// One placeholder bar of the skeleton notes: a capsule `fraction` of the stack's width, shimmering
// with the stack's clock.
Item {
    id: bar
    required property real fraction
    required property real barHeight
    required property real stackWidth
    required property ShimmerClock clock

    width: stackWidth
    height: barHeight

    function stopColor(position: real): color {
        const alpha = 0.9 * clock.alphaAt(position * bar.fraction * bar.stackWidth, bar.stackWidth)
        return Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, alpha)
    }
    // Where the band's edges and centre fall along this bar, as gradient positions.
    function bandPosition(offset: real): real {
        const w = bar.fraction * bar.stackWidth
        if (w <= 0)
            return 0
        const x = (clock.phase * 1.6 - 0.3 + offset) * bar.stackWidth
        return Math.min(1, Math.max(0, x / w))
    }

    Rectangle {
        width: bar.fraction * bar.stackWidth
        height: bar.barHeight
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: bar.stopColor(0) }
            GradientStop { position: bar.bandPosition(-0.3); color: bar.stopColor(bar.bandPosition(-0.3)) }
            GradientStop { position: bar.bandPosition(0); color: bar.stopColor(bar.bandPosition(0)) }
            GradientStop { position: bar.bandPosition(0.3); color: bar.stopColor(bar.bandPosition(0.3)) }
            GradientStop { position: 1; color: bar.stopColor(1) }
        }
    }
}
