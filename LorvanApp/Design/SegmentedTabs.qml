import QtQuick
import Miravo.Design

// A compact segmented control: the selected segment sits on a raised tile that slides and resizes to
// the newly chosen segment with the state spring (at once with reduce motion). One tile per control.
// Its segments are page tabs to a reader: Tab reaches the selected one, the arrows choose another.
Rectangle {
    id: bar
    property var items: []
    property var selection
    property var title: item => String(item)
    property var working: item => false
    signal activated(var item)

    function choose(item) {
        bar.selection = item
        bar.activated(item)
    }

    readonly property int selectedIndex: items.indexOf(selection)
    readonly property Item selectedSegment: selectedIndex >= 0 && segments.count > selectedIndex ? segments.itemAt(selectedIndex) : null

    implicitWidth: row.implicitWidth + 2 * 2
    implicitHeight: row.implicitHeight + 2 * 2
    radius: 9
    color: Theme.hover

    SoftShadow {
        x: tile.x
        y: tile.y
        width: tile.width
        height: tile.height
        visible: tile.visible
        radius: 7
        blur: 2
        offsetY: 1
        strength: 0.08
    }
    Rectangle {
        id: tile
        visible: bar.selectedSegment !== null
        x: bar.selectedSegment ? row.x + bar.selectedSegment.x : 0
        y: row.y
        width: bar.selectedSegment ? bar.selectedSegment.width : 0
        height: row.height
        radius: 7
        color: Theme.surface
        MotionBehavior on x { duration: Motion.state }
        MotionBehavior on width { duration: Motion.state }
    }

    Row {
        id: row
        x: 2
        y: 2
        spacing: 2
        Repeater {
            id: segments
            // Each segment's entry carries the bar: delegates see only what their model gives them.
            model: bar.items.map(item => ({ item: item, bar: bar }))
            TabButtonBase {
                id: segment
                required property var modelData
                required property int index
                current: index === modelData.bar.selectedIndex
                focusRadius: 7
                text: modelData.bar.title(modelData.item)
                onClicked: segment.modelData.bar.choose(segment.modelData.item)

                contentItem: Row {
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 5
                    bottomPadding: 5
                    spacing: 5
                    TurningStar {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: segment.modelData.bar.working(segment.modelData.item)
                        size: 8
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.bar.title(segment.modelData.item)
                        font.pixelSize: 13  // 12.5 in the design; pixel sizes are whole
                        font.weight: segment.current ? Font.DemiBold : Font.Medium
                        color: segment.current ? Theme.ink : Theme.muted
                    }
                }
            }
        }
    }
}
