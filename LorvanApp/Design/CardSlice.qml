import QtQuick

// A band of a SoftCard as tall as this item: the rows of a long list each draw their own band of one
// card, so the list builds only the rows it shows. `first` and `last` give the band the card's rounded
// top or bottom and the shadow beyond it; a band between them has straight sides only.
Item {
    id: slice
    property real radius: 14
    property color fill: Theme.surface
    property bool first: true
    property bool last: true

    // The card's shape runs on past a side that continues, far enough that its rounding is cut off.
    readonly property real above: first ? 0 : radius + shadow.margin + 1
    readonly property real below: last ? 0 : radius + shadow.margin + 1

    Item {
        x: -shadow.margin
        y: slice.first ? -shadow.margin : 0
        width: slice.width + 2 * shadow.margin
        height: slice.height + (slice.first ? shadow.margin : 0) + (slice.last ? shadow.margin : 0)
        clip: true
        SoftShadow {
            id: shadow
            x: shadow.margin
            y: (slice.first ? shadow.margin : 0) - slice.above
            width: slice.width
            height: slice.height + slice.above + slice.below
            radius: slice.radius
        }
    }
    Item {
        anchors.fill: parent
        clip: !(slice.first && slice.last)
        // The fill and the hairline as the card paints them, so a band's edges look as the card's.
        Rectangle {
            id: band
            y: -slice.above
            width: parent.width
            height: parent.height + slice.above + slice.below
            radius: slice.radius
            color: slice.fill
        }
        Rectangle {
            anchors.fill: band
            radius: slice.radius
            color: Theme.clear
            border.width: 1
            border.color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.7)
        }
    }
}
