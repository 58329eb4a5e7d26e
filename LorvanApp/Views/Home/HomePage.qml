import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The home page: the greeting, the tiles, the latest meetings beside the week, and the recent
// dictations by day with their search. Each piece stands wide or narrow by its own ideal width, as
// the model decides for the page's width. The dictations are the rows of one list under the rest, so
// a long history builds only the rows in sight; each row draws its band of its day's card.
Rectangle {
    id: page
    required property HomePageModel model
    readonly property var labels: model.labels
    readonly property var tileList: model.tiles
    readonly property real contentWidth: model.contentWidth(list.width)
    readonly property real contentX: (list.width - contentWidth) / 2

    implicitWidth: 860
    implicitHeight: 720
    color: Theme.canvas

    ListView {
        id: list
        objectName: "dictationList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        // No current row: a view with one hands it the focus as rows come and go, which would take the
        // keys from the search field in the header while a search narrows the list.
        currentIndex: -1
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }
        model: page.model.rows

        // The rows' own height: the list's less its header and footer. It is kept while a search narrows
        // the list, so the page does not shrink under the search field.
        property real rowsHeight: 0
        function measureRows() {
            const rows = contentHeight - (headerItem ? headerItem.height : 0) - (footerItem ? footerItem.height : 0)
            rowsHeight = Math.max(0, rows)
            page.model.measured(rowsHeight)
        }
        onContentHeightChanged: measureRows()
        Component.onCompleted: measureRows()

        // The header grows upward as its pieces lay out, moving the list's origin and not the view: a
        // page shown from its top stays at its top.
        property bool atTop: true
        onContentYChanged: atTop = contentY <= originY + 0.5
        onOriginYChanged: if (atTop) contentY = originY

        // The header, sections, rows and footer are this file's components, built with it: reaching the page
        // and the list is safe.
        // qmllint disable unqualified
        header: Item {
            width: list.width
            implicitHeight: column.implicitHeight + 30 + 26
            Column {
                id: column
                x: page.contentX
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
                        Accessible.name: text
                    }
                    StateText {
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
                    readonly property bool wide: page.model.wide(idealWidth, list.width)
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

                Announcer { text: page.model.meetingProblem }
                StateText {
                    objectName: "meetingProblem"
                    visible: text !== ""
                    width: parent.width
                    text: page.model.meetingProblem
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.warningText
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
                    readonly property bool wide: page.model.wide(page.model.cardsIdealWidth, list.width)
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
                    readonly property bool wide: page.model.wide(page.model.headerIdealWidth(title.implicitWidth), list.width)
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
                        Accessible.name: text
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
            }
        }

        section.property: "day"
        section.criteria: ViewSection.FullString
        section.delegate: Item {
            required property string section
            width: list.width
            height: dayLabel.implicitHeight + 8
            Text {
                id: dayLabel
                x: page.contentX
                leftPadding: 4
                text: parent.section
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.muted
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        delegate: Item {
            id: slot
            required property var entry
            required property bool first
            required property bool last
            required property int index
            width: list.width
            // The space to the next day's label belongs to the day's last row.
            height: row.height + (last ? 18 : 0)
            CardSlice {
                x: page.contentX
                width: page.contentWidth
                height: row.height
                radius: 16
                first: slot.first
                last: slot.last
            }
            DictationRow {
                id: row
                x: page.contentX
                width: page.contentWidth
                entry: slot.entry
                history: page.model.history
                // Tabbing onto a row brings it into sight, which also builds the row after it.
                onActiveFocusChanged: if (activeFocus) list.positionViewAtIndex(slot.index, ListView.Contain)
                Rectangle {
                    visible: !slot.first
                    x: 18
                    width: parent.width - 36
                    height: 1
                    color: Theme.stroke
                }
            }
        }

        footer: Item {
            width: list.width
            implicitHeight: (empty.visible ? empty.height : 0)
                            + Math.max(0, page.model.listMinimumHeight - list.rowsHeight - (empty.visible ? empty.height : 0))
                            + 36
            SoftCard {
                id: empty
                visible: page.model.emptyText !== ""
                x: page.contentX
                width: page.contentWidth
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
        }
        // qmllint enable unqualified
    }
}
