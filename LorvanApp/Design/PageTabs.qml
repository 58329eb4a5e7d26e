import QtQuick

// A row of soft tabs on a tinted track, for sibling views of one page. `selection` is the caller's:
// pressing a tab writes it (also when it is already selected) and announces the item.
Rectangle {
    id: bar
    property var items: []
    property var selection
    property var title: item => String(item)
    signal activated(var item)

    function choose(item) {
        bar.selection = item
        bar.activated(item)
    }

    implicitWidth: row.implicitWidth + 2 * 4
    implicitHeight: row.implicitHeight + 2 * 4
    radius: 12
    color: Theme.canvas

    Row {
        id: row
        x: 4
        y: 4
        spacing: 4
        Repeater {
            // Each tab's entry carries the bar: delegates see only what their model gives them.
            model: bar.items.map(item => ({ item: item, bar: bar }))
            TabButtonBase {
                id: tab
                required property var modelData
                current: modelData.item === modelData.bar.selection
                text: modelData.bar.title(modelData.item)
                onClicked: modelData.bar.choose(modelData.item)
                TabHighlight {
                    selected: tab.current
                    Text {
                        text: tab.modelData.bar.title(tab.modelData.item)
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: tab.current ? Theme.ink : Theme.muted
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 10
                        bottomPadding: 10
                    }
                }
            }
        }
    }
}
