import QtQuick
import Miravo.Design

// The week's dictation as one button to the statistics: the words with a bar per day and the change
// against the week before, the time saved and the dictations.
PressableCard {
    id: card
    required property var week
    required property var labels
    readonly property var bars: week.bars

    Accessible.name: card.labels.thisWeek + ": " + card.week.words + " " + card.labels.wordsDictated
    // The figures inside the button are plain text a reader does not reach: the button tells them.
    Accessible.description: (card.week.change ? card.week.change.percent + " " + card.labels.compared + ", " : "")
                            + card.week.saved + " " + card.labels.timeSaved + ", "
                            + card.week.dictations + " " + card.labels.dictations

    SoftCard {
        radius: 16
        implicitWidth: 250
        implicitHeight: column.implicitHeight + 36
        Item {
            HoverTip {
                visible: card.hovered && !changeHover.hovered && !barsHover.hovered
                text: card.labels.openStats
            }
            Column {
                id: column
                x: 18
                y: 18
                width: parent.width - 36
                Item {
                    width: parent.width
                    implicitHeight: title.implicitHeight
                    Text {
                        id: title
                        text: card.labels.thisWeek
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.ink
                    }
                    Symbol {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.right"
                        size: 11
                        weight: 1.2
                        color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.7)
                    }
                }
                Item { width: 1; height: 14 }
                // One bar a day, today's on the right, at the bottom trailing corner.
                Item {
                    width: parent.width
                    height: 46
                    HoverHandler { id: barsHover }
                    Row {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        spacing: 5
                        Repeater {
                            model: card.bars.map(bar => ({ bar: bar, card: card }))
                            Rectangle {
                                id: bar
                                required property var modelData
                                anchors.bottom: parent ? parent.bottom : undefined
                                width: Math.min(16, (modelData.card.width - 36 - 30) / 7)
                                height: modelData.bar.height
                                radius: 3
                                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, modelData.bar.today ? 0.9 : 0.32)
                                HoverHandler { id: barHover }
                                HoverTip {
                                    visible: barHover.hovered
                                    text: bar.modelData.bar.tip
                                }
                            }
                        }
                    }
                }
                Item { width: 1; height: 12 }
                Item {
                    width: parent.width
                    implicitHeight: words.implicitHeight
                    Text {
                        id: words
                        width: Math.min(implicitWidth, parent.width - (change.visible ? change.width + 6 : 0))
                        text: card.week.words
                        elide: Text.ElideRight
                        font.pixelSize: 26
                        font.weight: Font.DemiBold
                        color: Theme.ink
                    }
                    Row {
                        id: change
                        visible: card.week.change !== null && card.week.change !== undefined
                        anchors.right: parent.right
                        anchors.baseline: words.baseline
                        spacing: 2
                        readonly property color tint: visible && card.week.change.up ? Theme.success : Theme.muted
                        HoverHandler { id: changeHover }
                        HoverTip {
                            visible: changeHover.hovered
                            text: card.labels.compared
                        }
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: change.visible ? card.week.change.symbol : ""
                            size: 11
                            weight: 1.2
                            color: change.tint
                        }
                        Text {
                            text: change.visible ? card.week.change.percent : ""
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: change.tint
                        }
                    }
                }
                Text {
                    text: card.labels.wordsDictated
                    font.pixelSize: 12
                    color: Theme.muted
                }
                Item { width: 1; height: 12 }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.stroke
                }
                Item { width: 1; height: 12 }
                Item {
                    width: parent.width
                    implicitHeight: Math.max(saved.implicitHeight, count.implicitHeight)
                    Column {
                        id: saved
                        spacing: 1
                        Text {
                            text: card.week.saved
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: Theme.ink
                        }
                        Text {
                            text: card.labels.timeSaved
                            font.pixelSize: 12
                            color: Theme.muted
                        }
                    }
                    Column {
                        id: count
                        anchors.right: parent.right
                        spacing: 1
                        Text {
                            anchors.right: parent.right
                            text: card.week.dictations
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: Theme.ink
                        }
                        Text {
                            anchors.right: parent.right
                            text: card.labels.dictations
                            font.pixelSize: 12
                            color: Theme.muted
                        }
                    }
                }
            }
        }
    }
}
