import QtQuick
import Miravo.Design

// The pill's working sign: a 70 % arc in violet turning once every 0.9 s (still with reduce motion).
Canvas {
    id: arc
    // Violet on the always-dark pill; the accent elsewhere (the compact download spinner).
    property color color: Theme.violet
    implicitWidth: 13
    implicitHeight: 13
    Accessible.role: Accessible.Indicator
    Accessible.name: "Processing"

    onAvailableChanged: requestPaint()
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const lineWidth = 1.7
        const r = (Math.min(width, height) - lineWidth) / 2
        ctx.beginPath()
        // Trimmed from 0.08 to 0.78 of the outline, starting at three o'clock and running clockwise.
        ctx.arc(width / 2, height / 2, r, 0.08 * 2 * Math.PI, 0.78 * 2 * Math.PI, false)
        ctx.lineWidth = lineWidth
        ctx.lineCap = "round"
        ctx.strokeStyle = arc.color
        ctx.stroke()
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: Theme.progressTurn
        loops: Animation.Infinite
        running: arc.visible && !Appearance.reduceMotion
    }
}
