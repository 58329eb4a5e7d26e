import QtQuick
import Miravo.Design

// Figure tiles in one row when they fit, else in a grid of two columns.
Grid {
    id: tiles
    property var figures: []
    // A tile needs about this much room before its value starts to shrink.
    readonly property bool oneRow: width >= figures.length * 150 + (figures.length - 1) * 10
    readonly property real tileWidth: oneRow ? (width - (figures.length - 1) * 10) / Math.max(1, figures.length)
                                             : (width - 10) / 2

    columns: oneRow ? Math.max(1, figures.length) : 2
    columnSpacing: 10
    rowSpacing: 10

    Repeater {
        model: tiles.figures.map(f => ({ tiles: tiles, figure: f }))
        Rectangle {
            id: figure
            required property var modelData
            width: figure.modelData.tiles.tileWidth
            implicitHeight: tile.implicitHeight + 24
            radius: 10
            color: figure.modelData.figure.prominent ? Theme.lavender : Qt.rgba(Theme.canvas.r, Theme.canvas.g, Theme.canvas.b, 0.7)
            Column {
                id: tile
                x: 14
                y: 12
                width: parent.width - 28
                spacing: 6
                Text {
                    width: parent.width
                    text: figure.modelData.figure.label
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.muted
                }
                StateText {
                    Accessible.name: figure.modelData.figure.label + ": " + figure.modelData.figure.value
                    width: parent.width
                    height: 28
                    text: figure.modelData.figure.value
                    font.pixelSize: 23
                    font.weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 16  // 70 % of the size before the value would be cut
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.ink
                }
            }
        }
    }
}
