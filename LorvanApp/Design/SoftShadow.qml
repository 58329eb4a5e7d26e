import QtQuick

// A soft drop shadow of a rounded rectangle the size of this item, drawn outside the shape only (the
// shape itself is left clear, so translucent content above it is not darkened).
Item {
    id: shadow
    property real radius: 0
    property real blur: 6
    property real offsetX: 0
    property real offsetY: 2
    property real strength: 0.035  // the shadow colour's opacity

    readonly property real margin: blur * 2 + Math.max(Math.abs(offsetX), Math.abs(offsetY))

    Canvas {
        id: canvas
        x: -shadow.margin
        y: -shadow.margin
        width: shadow.width + 2 * shadow.margin
        height: shadow.height + 2 * shadow.margin
        onAvailableChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        function shape(ctx) {
            const r = Math.min(shadow.radius, shadow.width / 2, shadow.height / 2)
            ctx.beginPath()
            ctx.roundedRect(shadow.margin, shadow.margin, shadow.width, shadow.height, r, r)
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (shadow.width <= 0 || shadow.height <= 0)
                return
            ctx.save()
            ctx.shadowBlur = shadow.blur
            ctx.shadowOffsetX = shadow.offsetX
            ctx.shadowOffsetY = shadow.offsetY
            ctx.shadowColor = Qt.rgba(Theme.black.r, Theme.black.g, Theme.black.b, shadow.strength)
            ctx.fillStyle = Theme.black
            shape(ctx)
            ctx.fill()
            ctx.restore()
            ctx.globalCompositeOperation = "destination-out"
            ctx.fillStyle = Theme.black
            shape(ctx)
            ctx.fill()
        }
    }
    Connections {
        target: shadow
        function onRadiusChanged() { canvas.requestPaint() }
        function onBlurChanged() { canvas.requestPaint() }
        function onStrengthChanged() { canvas.requestPaint() }
        function onOffsetYChanged() { canvas.requestPaint() }
    }
}
