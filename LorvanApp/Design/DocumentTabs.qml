import QtQuick
import Miravo.Design

// Text tabs with an underline under the selected one, for documents or job groups; an activity star
// (when `working`) or a symbol may stand before a title. Selection changes ease with the state spring.
Row {
    id: bar
    property var items: []
    property var selection
    property var title: item => String(item)
    property var symbol: item => ""
    property var working: item => false
    signal activated(var item)

    function choose(item) {
        bar.selection = item
        bar.activated(item)
    }

    spacing: 26

    Repeater {
        // Each tab's entry carries the bar: delegates see only what their model gives them.
        model: bar.items.map(item => ({ item: item, bar: bar }))
        TabButtonBase {
            id: tab
            required property var modelData
            readonly property bool busy: modelData.bar.working(modelData.item)
            readonly property string symbolName: modelData.bar.symbol(modelData.item)
            current: modelData.item === modelData.bar.selection
            text: modelData.bar.title(modelData.item)
            onClicked: modelData.bar.choose(modelData.item)
            Column {
                spacing: 13
                Row {
                    id: titleRow
                    spacing: 5
                    TurningStar {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: tab.busy
                        size: 9
                    }
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !tab.busy && tab.symbolName.length > 0
                        name: tab.symbolName
                        size: 10
                        weight: 1.25
                        color: label.color
                    }
                    Text {
                        id: label
                        text: tab.modelData.bar.title(tab.modelData.item)
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: tab.current ? Theme.ink : Theme.muted
                        MotionBehavior on color { duration: Motion.state }
                    }
                }
                Rectangle {
                    width: titleRow.width
                    height: 2
                    color: Theme.ink
                    opacity: tab.current ? 1 : 0
                    MotionBehavior on opacity { duration: Motion.state }
                }
            }
        }
    }
}
