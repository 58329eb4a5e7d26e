import QtQuick
import Miravo.Design

// A soft drop shadow of a rounded rectangle the size of this item, drawn outside the shape only (the
// shape itself is left clear, so translucent content above it is not darkened). The blur is made once
// for each look and size class and shared by every shadow that looks the same.
Item {
    id: shadow
    property real radius: 0
    property real blur: 6
    property real offsetX: 0
    property real offsetY: 2
    property real strength: 0.035  // the shadow colour's opacity

    readonly property real margin: blur * 2 + Math.max(Math.abs(offsetX), Math.abs(offsetY))

    ShadowPainter {
        x: -shadow.margin
        y: -shadow.margin
        width: shadow.width + 2 * shadow.margin
        height: shadow.height + 2 * shadow.margin
        radius: shadow.radius
        blur: shadow.blur
        offsetX: shadow.offsetX
        offsetY: shadow.offsetY
        strength: shadow.strength
    }
}
