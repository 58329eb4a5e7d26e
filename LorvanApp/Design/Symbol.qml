import QtQuick

// One symbol of the application's set, `size` points square, in `color`. `weight` thickens or thins
// the strokes (1 regular, about 1.25 semibold, 0.8 light).
Canvas {
    id: symbol
    property string name
    property color color: Theme.ink
    property real size: 16
    property real weight: 1

    implicitWidth: size
    implicitHeight: size
    // Screen readers read the label next to a symbol, never the symbol.
    Accessible.ignored: true

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWeightChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onAvailableChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const glyph = Symbols.glyph(symbol.name)
        if (!glyph || width <= 0 || height <= 0)
            return
        ctx.scale(width / 24, height / 24)
        ctx.fillStyle = symbol.color
        ctx.strokeStyle = symbol.color
        if (glyph.fill) {
            ctx.beginPath()
            ctx.path = glyph.fill
            ctx.fillRule = Qt.OddEvenFill
            ctx.fill()
        }
        if (glyph.stroke) {
            ctx.beginPath()
            ctx.path = glyph.stroke
            ctx.lineWidth = glyph.width * symbol.weight
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.stroke()
        }
    }
}
