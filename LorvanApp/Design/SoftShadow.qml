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
    readonly property real cornerRadius: Math.min(radius, width / 2, height / 2)
    // The blur costs the area it covers, and a card grows with its rows (a long history made opening a
    // page take seconds). Past both corners every row of the shadow is the same, so a tall shape is
    // painted only as tall as its two ends and its middle is stretched from one row of that painting.
    readonly property real endHeight: Math.ceil(cornerRadius + 2 * margin)
    readonly property bool stretched: height > 2 * endHeight + 1
    readonly property real paintedHeight: stretched ? 2 * endHeight + 1 : height

    Canvas {
        id: canvas
        x: -shadow.margin
        y: -shadow.margin
        width: shadow.width + 2 * shadow.margin
        height: shadow.paintedHeight + 2 * shadow.margin
        onAvailableChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        function shape(ctx) {
            const r = shadow.cornerRadius
            ctx.beginPath()
            ctx.roundedRect(shadow.margin, shadow.margin, shadow.width, shadow.paintedHeight, r, r)
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (shadow.width <= 0 || shadow.paintedHeight <= 0)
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

    // The three pieces of a stretched shadow: the top end, one middle row drawn over the straight part,
    // and the bottom end.
    ShaderEffectSource {
        visible: shadow.stretched
        sourceItem: shadow.stretched ? canvas : null
        hideSource: shadow.stretched
        x: -shadow.margin
        y: -shadow.margin
        width: canvas.width
        height: shadow.margin + shadow.endHeight
        sourceRect: Qt.rect(0, 0, width, height)
    }
    ShaderEffectSource {
        visible: shadow.stretched
        sourceItem: shadow.stretched ? canvas : null
        hideSource: shadow.stretched
        x: -shadow.margin
        y: shadow.endHeight
        width: canvas.width
        height: shadow.height - 2 * shadow.endHeight
        sourceRect: Qt.rect(0, shadow.margin + shadow.endHeight, width, 1)
    }
    ShaderEffectSource {
        visible: shadow.stretched
        sourceItem: shadow.stretched ? canvas : null
        hideSource: shadow.stretched
        x: -shadow.margin
        y: shadow.height - shadow.endHeight
        width: canvas.width
        height: shadow.margin + shadow.endHeight
        sourceRect: Qt.rect(0, shadow.margin + shadow.endHeight + 1, width, height)
    }

    Connections {
        target: shadow
        function onRadiusChanged() { canvas.requestPaint() }
        function onBlurChanged() { canvas.requestPaint() }
        function onStrengthChanged() { canvas.requestPaint() }
        function onOffsetYChanged() { canvas.requestPaint() }
    }
}
