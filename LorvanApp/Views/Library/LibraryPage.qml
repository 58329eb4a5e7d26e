import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The Meetings section: the header with the count, the week in review and the recording control; the
// detected call; the search; the folder chips; and the stored meetings by day as one list whose rows
// are built only while on screen. An opened meeting, or the week in review, takes the list's place.
Item {
    id: page
    required property LibraryViewModel model
    readonly property var labels: model.labels
    readonly property var startBar: model.startBar
    readonly property var detectedCall: model.detectedCall
    readonly property var emptyState: model.emptyState
    // An opened meeting's fixed parts set the least height; the list and the week in review scroll.
    readonly property RecordedMeetingPage openedPage: opened.item as RecordedMeetingPage
    Layout.minimumHeight: page.openedPage ? page.openedPage.Layout.minimumHeight : 0

    // Opens the place where a text model is chosen.
    signal configureModels()

    Component.onCompleted: page.model.onScreen = true
    Component.onDestruction: page.model.onScreen = false

    // A row the keyboard reaches comes into sight above the ask bar and its fade, which float over the
    // list's bottom; scrolling builds the rows after it, so Tab goes on through the whole list.
    function reveal(row) {
        const covered = askLayer.visible ? askFade.height : 0
        if (row.y < list.contentY)
            list.contentY = Math.max(list.originY, row.y - 8)
        else if (row.y + row.height > list.contentY + list.height - covered)
            list.contentY = Math.min(list.originY + list.contentHeight - list.height,
                                     row.y + row.height - list.height + covered)
    }

    // The row after (or before) the one at `index` takes the focus; past the list's ends the focus
    // chain goes on to what lies around it.
    function tabFrom(index, forward, event) {
        const next = index + (forward ? 1 : -1)
        if (next < 0 || next >= list.count) {
            event.accepted = false
            return
        }
        list.positionViewAtIndex(next, ListView.Contain)
        const item = list.itemAtIndex(next)
        if (!item) {
            event.accepted = false
            return
        }
        item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }

    function openMenu(id, px, py, source) {
        const p = source.mapToItem(page, px, py)
        rowMenu.meetingID = id
        rowMenu.entries = page.model.rowActions(id).map(entry => entry.id === "" ? { divider: true } : {
            title: entry.title,
            destructive: entry.destructive,
            run: () => page.runEntry(id, entry.id, p)
        })
        rowMenu.openAt(p.x, p.y)
    }
    function runEntry(id, action, p) {
        if (action === "move" || action === "export") {
            const entries = action === "move" ? page.model.folderMenu(id) : page.model.exportMenu()
            subMenu.entries = entries.map(entry => entry.id === "" ? { divider: true } : {
                title: (entry.checked ? "\u2713 " : "") + entry.title,
                run: () => page.model.runAction(id, entry.id)
            })
            subMenu.openAt(p.x + 16, p.y + 12)
            return
        }
        page.model.runAction(id, action)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    // The preview column beside the list, when there is room and something is listed.
    readonly property bool previewShown: page.width >= 720 && page.model.previewedID !== ""
    readonly property bool libraryFace: page.model.openedID === "" && !page.model.showingReview

    // The list and its header.
    Item {
        id: browser
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width - (page.previewShown ? 301 : 0)
        visible: page.libraryFace && !page.model.showingChat
        opacity: visible ? 1 : 0
        MotionBehavior on opacity { duration: Motion.state }

        Column {
            id: top
            width: parent.width
            Item {
                id: header
                readonly property bool wide: width - 56 >= titleBlock.implicitWidth + 24 + review.implicitWidth + 8
                                                        + startBar.implicitWidth
                width: parent.width
                implicitHeight: Math.max(titleBlock.y + titleBlock.implicitHeight,
                                         summaryError.visible ? summaryError.y + summaryError.implicitHeight : 0,
                                         controls.y + controls.height) + 16
                Column {
                    id: titleBlock
                    x: 28
                    y: 30
                    spacing: 4
                    Text {
                        text: page.labels.title
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        font.letterSpacing: -0.3
                        color: Theme.ink
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    StateText {
                        objectName: "countLine"
                        text: page.model.countLine
                        font.pixelSize: 13
                        color: Theme.muted
                    }
                }
                Row {
                    id: controls
                    x: header.wide ? header.width - 28 - width : 28
                    y: header.wide ? 30 + (titleBlock.implicitHeight - height) / 2 : titleBlock.y + titleBlock.height + 12
                    spacing: 8
                    QuietButton {
                        id: review
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.labels.review
                        onClicked: page.model.showReview()
                        HoverHandler { id: reviewHover }
                        HoverTip {
                            visible: reviewHover.hovered
                            text: page.labels.reviewHelp
                        }
                    }
                    StartMeetingBar {
                        id: startBar
                        anchors.verticalCenter: parent.verticalCenter
                        model: page.model
                    }
                }
                // Why the last meeting failed, or the last summary's failure, hangs beneath the recording control.
                Announcer { text: summaryError.text }
                StateText {
                    id: summaryError
                    visible: text !== ""
                    x: header.wide ? header.width - 28 - width : 28
                    y: controls.y + controls.height + 8
                    width: Math.min(implicitWidth, header.wide ? 360 : header.width - 56)
                    horizontalAlignment: header.wide ? Text.AlignRight : Text.AlignLeft
                    wrapMode: Text.Wrap
                    text: page.startBar.problem !== "" ? page.startBar.problem : page.startBar.summaryError
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.warningText
                }
            }
            DetectedCallBar {
                visible: page.detectedCall.title !== undefined
                x: 28
                width: parent.width - 56
                height: visible ? implicitHeight : 0
                model: page.model
            }
            Item {
                width: parent.width
                height: page.detectedCall.title !== undefined ? 12 : 0
            }
            SearchField {
                id: search
                objectName: "librarySearch"
                x: 28
                width: parent.width - 56
                placeholder: page.labels.search
                text: page.model.query
                onEdited: text => page.model.query = text
            }
            Item {
                width: parent.width
                height: 12
            }
            FolderStrip {
                visible: page.model.storedCount > 0
                width: parent.width
                height: visible ? implicitHeight : 0
                model: page.model
            }
            Item {
                width: parent.width
                height: page.model.storedCount > 0 ? 14 : 0
            }
            StateText {
                visible: page.model.loadError !== ""
                padding: 12
                text: page.model.loadError
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                color: Theme.warningText
            }
        }

        ListView {
            id: list
            objectName: "meetingList"
            anchors.top: top.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            visible: page.model.listedCount > 0
            model: page.model.rows
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            keyNavigationEnabled: true
            // qmllint disable unqualified
            header: Item { width: list.width; height: 6 }
            footer: Item { width: list.width; height: 120 }
            section.property: "day"
            section.criteria: ViewSection.FullString
            section.delegate: Item {
                id: dayLabel
                required property string section
                width: list.width
                height: label.implicitHeight + 28
                Text {
                    id: label
                    x: 32
                    y: 20
                    text: dayLabel.section
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.muted
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            delegate: LibraryRow {
                width: list.width
                library: page.model
                onMenuRequested: (id, px, py) => page.openMenu(id, px, py, this)
                onFocusReached: page.reveal(this)
                onTabbed: (forward, event) => page.tabFrom(this.index, forward, event)
            }
            // qmllint enable unqualified
        }

        // Nothing listed: the first-run invitation, no matches, or how meetings get into a folder.
        Column {
            visible: page.model.listedCount === 0
            anchors.top: top.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            Item {
                width: parent.width
                height: Math.max(0, (parent.height - empty.implicitHeight) / 2 - 40)
            }
            Column {
                id: empty
                x: (parent.width - width) / 2
                width: Math.min(parent.width - 56, 420)
                spacing: 10
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "text.bubble"
                    size: 40
                    color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.6)
                }
                StateText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.emptyState.title ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.Medium
                    color: Theme.ink
                }
                StateText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: page.emptyState.folder ? Math.min(380, parent.width) : Math.min(implicitWidth, parent.width)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.emptyState.message ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
        }
    }

    Rectangle {
        visible: browser.visible && page.previewShown
        x: browser.width
        width: 1
        height: parent.height
        color: Theme.stroke
    }
    LibraryPreview {
        visible: browser.visible && page.previewShown
        x: browser.width + 1
        width: 300
        height: parent.height
        preview: page.model.preview
    }

    LibraryChat {
        anchors.fill: parent
        visible: page.libraryFace && page.model.showingChat
        model: page.model
    }

    // The library ask bar floats over the bottom of the list and of the chat; a question sent from the
    // list opens the chat.
    Item {
        id: askLayer
        visible: page.libraryFace && page.model.askThread !== null
        width: browser.visible ? browser.width : parent.width
        height: parent.height
        AskFieldFade {
            id: askFade
            solid: askBar.height + askBar.anchors.bottomMargin
            height: Math.max(page.model.showingChat ? 110 : 150, solid + 40)
        }
        AskBar {
            id: askBar
            objectName: "libraryAskBar"
            width: Math.min(680, parent.width - 48)
            x: (parent.width - width) / 2
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            placeholder: page.model.askPlaceholder
            assistant: page.model.askThread ? page.model.askThread.assistant : null
            suggestions: page.model.showingChat ? [] : page.model.suggestions
            onAsked: page.model.showChat()
            onConfigure: page.configureModels()
        }
    }

    // The opened meeting's screen, when the application can make one.
    Loader {
        id: opened
        anchors.fill: parent
        active: page.model.openedScreen !== null
        // The screen is this file's component, built with it: reaching the page is safe.
        // qmllint disable unqualified
        sourceComponent: RecordedMeetingPage {
            screen: page.model.openedScreen
        }
        // qmllint enable unqualified
    }

    // The week in review, in place of the list (an opened meeting goes over it).
    Loader {
        id: reviewPage
        anchors.fill: parent
        active: page.model.showingReview && page.model.openedID === "" && page.model.review !== null
        // qmllint disable unqualified
        sourceComponent: WeeklyReviewView {
            review: page.model.review
            onConfigure: page.configureModels()
        }
        // qmllint enable unqualified
    }

    // What takes the list's place before the application can show it: the opened meeting or the week
    // in review, each with its way back.
    Column {
        id: elsewhere
        visible: !page.libraryFace && !opened.active && !reviewPage.active
        x: 28
        y: 30
        width: parent.width - 56
        spacing: 18
        PlainButton {
            objectName: "backToMeetings"
            text: page.labels.back
            onClicked: page.model.openedID !== "" ? page.model.close() : page.model.closeReview()
            Row {
                spacing: 4
                padding: 4
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron.right"
                    rotation: 180
                    size: 14
                    color: Theme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.labels.back
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.muted
                }
            }
        }
        Text {
            width: parent.width
            text: page.model.openedID !== "" ? page.model.openedTitle : page.labels.review
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 24
            font.weight: Font.Bold
            color: Theme.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        StateText {
            width: parent.width
            text: page.model.openedID !== "" ? page.labels.openedComing : page.labels.reviewComing
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.muted
        }
    }

    // A choice of the delete dialog, in the danger colour.
    component DangerChoice: PlainButton {
        id: danger
        property string title
        text: danger.title
        Rectangle {
            implicitHeight: dangerText.implicitHeight + 16
            radius: 8
            color: Theme.danger
            Text {
                id: dangerText
                anchors.centerIn: parent
                text: danger.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.white
            }
        }
    }

    ContextMenu {
        id: rowMenu
        property string meetingID
    }
    ContextMenu {
        id: subMenu
    }

    // Deleting asks first; with a copy in the bucket the copy's fate is part of the choice. A dialog
    // named by its question, as a reader announces it.
    T.Dialog {
        id: deleteDialog
        title: deleteDialog.dialog.title ?? ""
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        readonly property var dialog: page.model.deleteDialog
        visible: dialog.title !== undefined
        modal: true
        focus: true
        anchors.centerIn: parent
        T.Overlay.modal: Rectangle { color: Theme.scrim }
        width: 360
        padding: 20
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onClosed: page.model.dismissDelete()
        background: SoftCard {
            radius: 12
            lifted: true
        }
        contentItem: Column {
            spacing: 12
            Text {
                width: parent.width
                text: deleteDialog.dialog.title ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            StateText {
                width: parent.width
                text: deleteDialog.dialog.message ?? ""
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.muted
            }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: deleteDialog.dialog.choices ?? []
                    // qmllint disable unqualified
                    DangerChoice {
                        required property var modelData
                        width: parent.width
                        title: modelData.title
                        onClicked: page.model.confirmDelete(modelData.id)
                    }
                    // qmllint enable unqualified
                }
                QuietButton {
                    width: parent.width
                    text: page.labels.cancel
                    onClicked: page.model.dismissDelete()
                }
            }
        }
    }

    T.Dialog {
        id: remoteError
        title: page.labels.bucketErrorTitle
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        visible: page.model.remoteDeleteError !== ""
        modal: true
        focus: true
        anchors.centerIn: parent
        T.Overlay.modal: Rectangle { color: Theme.scrim }
        width: 360
        padding: 20
        onClosed: page.model.dismissRemoteError()
        background: SoftCard {
            radius: 12
            lifted: true
        }
        contentItem: Column {
            spacing: 12
            StateText {
                width: parent.width
                text: page.labels.bucketErrorTitle
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.ink
            }
            StateText {
                width: parent.width
                text: page.model.remoteDeleteError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.muted
            }
            QuietButton {
                anchors.right: parent.right
                prominent: true
                text: page.labels.ok
                onClicked: page.model.dismissRemoteError()
            }
        }
    }
}
