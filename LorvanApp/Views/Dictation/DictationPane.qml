import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels

// The dictation section: the push-to-talk key and the recent dictations. (The home page's tiles and
// dashboard join it when they are built.)
Rectangle {
    id: pane
    required property DictationHistoryModel history
    required property string shortcut
    readonly property var labels: history.labels
    readonly property var rows: history.rows

    implicitWidth: 860
    implicitHeight: 720
    color: Theme.canvas

    Basic.ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        Column {
            width: Math.min(scroller.availableWidth - 72, 760)
            x: (scroller.availableWidth - width) / 2
            topPadding: 36
            bottomPadding: 36
            spacing: 18
            PageHeading {
                width: parent.width
                title: pane.labels.title
                subtitle: pane.history.hint(pane.shortcut)
                symbol: "mic"
            }
            Rectangle {
                width: parent.width
                implicitHeight: rows.implicitHeight
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.stroke
                clip: true
                Column {
                    id: rows
                    width: parent.width
                    Text {
                        visible: pane.rows.length === 0
                        width: parent.width
                        padding: 40
                        horizontalAlignment: Text.AlignHCenter
                        text: pane.labels.empty
                        font.pixelSize: 13
                        color: Theme.muted
                    }
                    Repeater {
                        model: pane.rows.map((row, index) => ({ pane: pane, column: rows, row: row, index: index }))
                        DictationRow {
                            id: dictation
                            required property var modelData
                            width: dictation.modelData.column.width
                            entry: dictation.modelData.row
                            history: dictation.modelData.pane.history
                            Rectangle {
                                visible: dictation.modelData.index > 0
                                width: parent.width
                                height: 1
                                color: Theme.stroke
                            }
                        }
                    }
                }
            }
        }
    }
}
