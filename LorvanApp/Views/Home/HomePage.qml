import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The home page: the greeting, the tiles, the latest meetings beside the week, and the recent
// dictations by day with their search. Each piece stands wide or narrow by its own ideal width, as
// the model decides for the page's width.
Rectangle {
    id: page
    required property HomePageModel model
    readonly property var labels: model.labels
    readonly property var tileList: model.tiles
    readonly property var groupList: model.groups
    readonly property real contentWidth: model.contentWidth(flick.width)

    implicitWidth: 860
    implicitHeight: 720
    color: Theme.canvas

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 30 + 36
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }

        Column {
            id: column
            x: (flick.width - width) / 2
            y: 30
            width: page.contentWidth
            spacing: 26

            // The greeting.
            Column {
                width: parent.width
                topPadding: 4
                spacing: 4
                Text {
                    width: parent.width
                    text: page.model.greeting
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    font.letterSpacing: -0.3
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                }
                Text {
                    text: page.labels.subtitle
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }

            // The tiles: a row while the three full tiles fit, else a column of compact ones.
            Grid {
                id: tiles
                objectName: "tiles"
                // The row of full tiles at their ideal widths, measured again whenever a tile's words change.
                property real idealWidth: 0
                property var idealWidths: []
                readonly property var widths: page.model.sharedWidths(idealWidths, width - 24)
                function measure() {
                    let ideals = []
                    for (let i = 0; i < tileRepeater.count; ++i)
                        ideals.push(tileRepeater.itemAt(i) ? tileRepeater.itemAt(i).wideIdealWidth : 0)
                    idealWidths = ideals
                    idealWidth = ideals.reduce((sum, w) => sum + w, 24)
                }
                readonly property bool wide: page.model.wide(idealWidth, flick.width)
                width: parent.width
                columns: wide ? 3 : 1
                columnSpacing: 12
                rowSpacing: 8
                Repeater {
                    id: tileRepeater
                    onItemAdded: tiles.measure()
                    onItemRemoved: tiles.measure()
                    // Each tile carries the page and its grid: delegates reach nothing outside themselves.
                    model: page.tileList.map((tile, index) => ({ tile: tile, index: index, grid: tiles, page: page }))
                    HomeTile {
                        id: tileItem
                        required property var modelData
                        readonly property var grid: modelData.grid
                        tile: modelData.tile
                        labels: modelData.page.labels
                        compact: !grid.wide
                        onWideIdealWidthChanged: grid.measure()
                        width: grid.wide && modelData.index < grid.widths.length ? grid.widths[modelData.index] : grid.width
                        onClicked: {
                            const model = tileItem.modelData.page.model
                            if (tileItem.tile.id === "dictate") model.toggleHowTo()
                            else if (tileItem.tile.id === "record") model.recordMeeting()
                            else model.showMeetings()
                        }
                    }
                }
            }

            HowTo {
                parent: tileRepeater.count > 0 ? tileRepeater.itemAt(0) : null
                active: parent !== null
                model: page.model
            }

            // The latest meetings and the week: side by side, equally tall, while both fit.
            Grid {
                id: cards
                objectName: "cards"
                readonly property bool wide: page.model.wide(page.model.cardsIdealWidth, flick.width)
                width: parent.width
                columns: wide ? 2 : 1
                columnSpacing: 14
                rowSpacing: 14
                MeetingsCard {
                    id: meetingsCard
                    width: cards.wide ? cards.width - 14 - 250 : cards.width
                    height: cards.wide ? Math.max(implicitHeight, week.implicitHeight) : implicitHeight
                    meetings: page.model.meetings
                    labels: page.labels
                    onShowMeetings: page.model.showMeetings()
                    onOpenMeeting: id => page.model.openMeeting(id)
                }
                WeekCard {
                    id: week
                    width: cards.wide ? 250 : cards.width
                    height: cards.wide ? Math.max(implicitHeight, meetingsCard.implicitHeight) : implicitHeight
                    week: page.model.week
                    labels: page.labels
                    onClicked: page.model.showStats()
                }
            }

            // The recent dictations' header: the title beside the search, or above it.
            Item {
                id: header
                readonly property bool wide: page.model.wide(page.model.headerIdealWidth(title.implicitWidth), flick.width)
                width: parent.width
                implicitHeight: 4 + (wide ? Math.max(title.implicitHeight, search.implicitHeight)
                                          : title.implicitHeight + 12 + search.implicitHeight)
                Text {
                    id: title
                    y: header.wide ? 4 + (header.implicitHeight - 4 - height) / 2 : 4
                    text: page.labels.recentDictations
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                }
                SearchField {
                    id: search
                    objectName: "dictationSearch"
                    x: header.wide ? header.width - width : 0
                    y: header.wide ? 4 + (header.implicitHeight - 4 - height) / 2 : title.y + title.height + 12
                    width: header.wide ? 200 : header.width
                    placeholder: page.labels.search
                    text: page.model.query
                    onEdited: text => page.model.query = text
                }
            }

            // The list, kept as tall as before while a search narrows it.
            Item {
                width: parent.width
                implicitHeight: Math.max(list.implicitHeight, page.model.listMinimumHeight)
                Column {
                    id: list
                    width: parent.width
                    spacing: 18
                    onImplicitHeightChanged: page.model.measured(implicitHeight)
                    Component.onCompleted: page.model.measured(implicitHeight)
                    SoftCard {
                        visible: page.model.emptyText !== ""
                        width: parent.width
                        radius: 16
                        implicitHeight: emptyText.implicitHeight
                        Item {
                            StateText {
                                id: emptyText
                                width: parent.width
                                topPadding: 28
                                bottomPadding: 28
                                leftPadding: 20
                                rightPadding: 20
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                text: page.model.emptyText
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.muted
                            }
                        }
                    }
                    Repeater {
                        model: page.groupList.map(group => ({ group: group, history: page.model.history }))
                        Column {
                            id: day
                            required property var modelData
                            width: parent ? parent.width : 0
                            spacing: 8
                            Text {
                                leftPadding: 4
                                text: day.modelData.group.label
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Theme.muted
                                Accessible.role: Accessible.Heading
                            }
                            SoftCard {
                                width: parent.width
                                radius: 16
                                implicitHeight: rows.implicitHeight
                                Item {
                                    Column {
                                        id: rows
                                        width: parent.width
                                        Repeater {
                                            model: day.modelData.group.entries.map((entry, index) => (
                                                { entry: entry, index: index, history: day.modelData.history }))
                                            DictationRow {
                                                id: row
                                                required property var modelData
                                                width: parent ? parent.width : 0
                                                entry: modelData.entry
                                                history: modelData.history
                                                Rectangle {
                                                    visible: row.modelData.index > 0
                                                    x: 18
                                                    width: parent.width - 36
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
                }
            }
        }
    }
}
