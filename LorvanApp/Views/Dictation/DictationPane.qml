import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels

// The dictation section: the push-to-talk key and the recent dictations. (The home page's tiles and
// dashboard join it when they are built.) The rows are a list view: only those on screen exist, and a
// new dictation adds its own row without remaking the others.
// The header, rows and footer are components of this file, built with it: reaching its ids is safe.
// qmllint disable unqualified
Rectangle {
    id: pane
    required property DictationHistoryModel history
    required property string shortcut
    readonly property var labels: history.labels

    implicitWidth: 860
    implicitHeight: 720
    color: Theme.canvas

    ListView {
        id: list
        readonly property real columnWidth: Math.min(width - 72, 760)
        readonly property real columnX: (width - columnWidth) / 2

        anchors.fill: parent
        model: pane.history
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        Keys.onUpPressed: scrollBar.decrease()
        Keys.onDownPressed: scrollBar.increase()
        Basic.ScrollBar.vertical: Basic.ScrollBar { id: scrollBar }

        header: Item {
            width: list.width
            implicitHeight: heading.implicitHeight + 36 + 18
            PageHeading {
                id: heading
                x: list.columnX
                y: 36
                width: list.columnWidth
                title: pane.labels.title
                subtitle: pane.history.hint(pane.shortcut)
                symbol: "mic"
            }
        }

        // The rounded box the rows sit in, behind them, from the first row to the footer.
        Rectangle {
            parent: list.contentItem
            z: -1
            visible: list.count > 0
            x: list.columnX
            y: 0
            width: list.columnWidth
            height: list.footerItem ? Math.max(0, list.footerItem.y) : 0
            radius: 14
            color: Theme.surface
            border.width: 1
            border.color: Theme.stroke
        }

        delegate: DictationRow {
            id: dictation
            required property int index
            x: list.columnX
            width: list.columnWidth
            history: pane.history
            Rectangle {
                visible: dictation.index > 0
                x: 1
                width: parent.width - 2
                height: 1
                color: Theme.stroke
            }
        }

        footer: Item {
            width: list.width
            implicitHeight: (list.count === 0 ? empty.height : 0) + 36
            Rectangle {
                id: empty
                visible: list.count === 0
                x: list.columnX
                width: list.columnWidth
                height: emptyText.implicitHeight
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.stroke
                Text {
                    id: emptyText
                    width: parent.width
                    padding: 40
                    horizontalAlignment: Text.AlignHCenter
                    text: pane.labels.empty
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
        }
    }
}
