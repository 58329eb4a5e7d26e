import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// A stored meeting: the header (back, the title edited in place, date and length, speakers, a
// suggested title, who spoke how much, the tabs), then its notes, its transcript, or both side by
// side, with the player floating over the transcript.
Item {
    id: page
    required property RecordedMeetingViewModel screen
    readonly property var summary: screen.summary
    readonly property bool canAsk: screen.askThread !== null && screen.askThread.assistant.canAsk

    // The window cannot be shorter than the header, the bars floating at the foot clear of it and a
    // few lines to read between them; an open question sheet may cover the header but must fit.
    Layout.minimumHeight: Math.max(header.y + header.height + rule.height + body.footHeight
                                       + 3 * bodyLine.lineSpacing,
                                   body.ask ? body.ask.sheetMinimum : 0)
    FontMetrics {
        id: bodyLine
        font.pixelSize: 13
    }

    Component.onDestruction: page.screen.leave()

    Shortcut {
        sequence: "Ctrl+["
        onActivated: page.screen.back()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Column {
        id: header
        x: 36
        y: 14
        width: parent.width - 72
        spacing: 0

        Item {
            width: parent.width
            height: Math.max(backButton.height, headerActions.height)
            PlainButton {
                id: backButton
                anchors.verticalCenter: parent.verticalCenter
                objectName: "backToMeetings"
                text: "Meetings"
                onClicked: page.screen.back()
                Row {
                    spacing: 3
                    topPadding: 4
                    bottomPadding: 4
                    rightPadding: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.left"
                        size: 13
                        weight: 1.25
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Meetings"
                        font.pixelSize: 13
                        color: Theme.accent
                    }
                    HoverTip {
                        visible: backButton.hovered
                        text: "Back to all meetings (Ctrl+[)"
                    }
                }
            }
            // The header's actions, on the right.
            Row {
                id: headerActions
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ExportMenu {
                    entries: page.screen.exportMenu()
                    onChosen: id => page.screen.exportAs(id)
                }
                ObsidianExportControl {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: page.screen.filing.shown
                    panel: page.screen.filing
                }
            }
        }

        // The title, renamed in place: Return commits, Escape puts the stored title back.
        Item {
            width: parent.width
            height: 44
            T.TextField {
                id: titleField
                objectName: "meetingTitle"
                y: 10
                width: parent.width
                height: 34
                text: page.screen.title
                // A title longer than the field shows its beginning until it is edited.
                onTextChanged: if (!activeFocus) cursorPosition = 0
                Component.onCompleted: cursorPosition = 0
                placeholderText: "Untitled meeting"
                placeholderTextColor: Theme.muted
                font.pixelSize: 26
                font.weight: Font.Bold
                // Not being edited, a title too long for the field ends in an ellipsis drawn over it.
                color: activeFocus ? Theme.ink : "transparent"
                selectByMouse: true
                selectionColor: Theme.selection
                selectedTextColor: Theme.ink
                Accessible.name: "Meeting title"
                property bool committing: false
                function commit() {
                    if (committing)
                        return
                    committing = true
                    page.screen.commitTitle(titleField.text)
                    titleField.text = Qt.binding(() => page.screen.title)
                    committing = false
                }
                Keys.onReturnPressed: { commit(); titleField.focus = false }
                Keys.onEnterPressed: { commit(); titleField.focus = false }
                Keys.onEscapePressed: { titleField.text = page.screen.title; commit(); titleField.focus = false }
                onActiveFocusChanged: if (!activeFocus && text !== page.screen.title) commit()
                background: Rectangle {
                    color: Theme.clear
                    radius: 6
                    border.width: titleField.activeFocus ? 2 : 0
                    border.color: Theme.focusRing
                    x: -6
                    width: parent.width + 12
                }
                HoverTip {
                    visible: titleHover.hovered && !titleField.activeFocus
                    text: "Click to rename this meeting"
                }
                HoverHandler { id: titleHover }
                Text {
                    visible: !titleField.activeFocus
                    x: titleField.leftPadding
                    y: titleField.topPadding
                    width: titleField.width - titleField.leftPadding - titleField.rightPadding
                    text: titleField.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: titleField.font
                    color: Theme.ink
                    Accessible.ignored: true
                }
            }
        }

        // Where the page is narrow, what does not fit on the line goes to the next.
        Flow {
            width: parent.width
            topPadding: 4
            spacing: 10
            Item {
                width: subtitleText.implicitWidth
                height: 26
                StateText {
                    id: subtitleText
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.screen.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.muted
                    Accessible.description: page.screen.subtitleTip
                    HoverHandler { id: subtitleHover }
                    HoverTip {
                        visible: subtitleHover.hovered
                        text: page.screen.subtitleTip
                    }
                }
            }
            // The speakers: up to four avatars and how many spoke on a capsule; they open "Who spoke?".
            // No wash of its own: the capsule is the button's whole look. The slot, not the button, says
            // whether it shows: a slot bound to its child's visibility hides for good once the page was
            // made hidden.
            Item {
                visible: page.screen.avatars.length > 0
                width: speakersButton.implicitWidth
                // The line's height: the 28-point capsule stays centred on it with the texts beside it.
                height: 26
                ButtonBase {
                    id: speakersButton
                    objectName: "speakers"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.screen.speakersText
                    focusRadius: height / 2
                    onClicked: page.screen.openSpeakers()
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.stroke
                        HoverTip {
                            visible: speakersButton.hovered
                            text: "Name the speakers"
                        }
                    }
                    contentItem: Row {
                        spacing: 8
                        leftPadding: 3
                        rightPadding: 10
                        topPadding: 3
                        bottomPadding: 3
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            // Each avatar overlaps the one before it and is drawn above it.
                            spacing: -7
                            // The rows are this file's components, built with it: reaching the page is safe.
                            // qmllint disable unqualified
                            Repeater {
                                model: page.screen.avatars
                                delegate: Rectangle {
                                    required property string modelData
                                    width: 22
                                    height: 22
                                    radius: 11
                                    color: Theme.speakerHue(modelData)
                                    border.width: 1.5
                                    border.color: Theme.surface
                                    Text {
                                        anchors.centerIn: parent
                                        text: page.screen.initial(parent.modelData)
                                        textFormat: Text.PlainText
                                        font.pixelSize: 22 * 0.45
                                        font.weight: Font.DemiBold
                                        color: Theme.canvas
                                    }
                                }
                            }
                            // qmllint enable unqualified
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.screen.speakersText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.ink
                        }
                    }
                }
            }
            // A title from the text model, offered, never applied unasked.
            Item {
                visible: page.screen.canSummarise
                width: suggestRow.implicitWidth
                height: 26
                Row {
                    id: suggestRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    TypingDots {
                        visible: page.screen.suggesting
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    StateText {
                        visible: page.screen.suggesting || page.screen.suggestion !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.screen.suggesting ? "Thinking of a title…" : "Suggested: " + page.screen.suggestion
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: page.screen.suggesting ? Theme.muted : Theme.ink
                    }
                    QuietButton {
                        objectName: "useSuggestion"
                        visible: !page.screen.suggesting && page.screen.suggestion !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Use"
                        onClicked: page.screen.useSuggestion()
                    }
                    LinkButton {
                        visible: !page.screen.suggesting && page.screen.suggestion !== ""
                        title: "No"
                        onClicked: page.screen.dismissSuggestion()
                    }
                    LinkButton {
                        objectName: "suggestTitle"
                        visible: !page.screen.suggesting && page.screen.suggestion === ""
                        title: page.screen.suggestLabel
                        onClicked: page.screen.suggestTitle()
                    }
                }
            }
        }

        // What finishing this meeting had to say: a recording that stopped early, audio not fully saved.
        StateText {
            objectName: "finishNotice"
            visible: page.screen.finishNotice !== ""
            width: parent.width
            topPadding: 6
            text: page.screen.finishNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.warningText
        }

        // Who spoke how much.
        Item {
            visible: page.screen.showsTalkShare
            width: Math.min(parent.width, 720)
            height: visible ? shares.implicitHeight + 16 : 0
            Column {
                id: shares
                y: 16
                width: parent.width
                spacing: 8
                Row {
                    objectName: "talkShareBar"
                    width: parent.width
                    height: 8
                    spacing: 2
                    Repeater {
                        model: page.screen.talkShares
                        delegate: Rectangle {
                            required property var modelData
                            width: Math.max(2, modelData.fraction * (shares.width - 2 * (page.screen.talkShares.length - 1)))
                            height: 8
                            radius: 4
                            color: Theme.speakerHue(modelData.name)
                        }
                    }
                }
                // As many entries as fit, of six, four, three or two, at their natural widths.
                Row {
                    id: legend
                    spacing: 16
                    property var entryWidths: []
                    readonly property int shown: page.screen.legendEntries(entryWidths, shares.width)
                    function measure() {
                        let widths = []
                        for (let i = 0; i < legendEntries.count; ++i)
                            widths.push(legendEntries.itemAt(i) ? legendEntries.itemAt(i).implicitWidth : 0)
                        entryWidths = widths
                    }
                    Repeater {
                        id: legendEntries
                        model: page.screen.talkShares
                        onItemAdded: legend.measure()
                        onItemRemoved: legend.measure()
                        delegate: Row {
                            required property var modelData
                            required property int index
                            objectName: "talkShareEntry"
                            // The entries are this file's components, built with it: reaching the legend is safe.
                            // qmllint disable unqualified
                            visible: index < legend.shown
                            onImplicitWidthChanged: legend.measure()
                            // qmllint enable unqualified
                            spacing: 6
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.name + ", " + modelData.minutes + ", " + modelData.tip
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: Theme.speakerHue(parent.modelData.name)
                            }
                            Text {
                                text: parent.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.ink
                            }
                            Text {
                                text: parent.modelData.minutes
                                font.pixelSize: 13
                                color: Theme.muted
                            }
                        }
                    }
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point, button) => shareMenu.openAt(point.position.x, point.position.y + 16)
            }
            HoverHandler { id: shareHover }
            HoverTip {
                visible: shareHover.hovered
                text: "Right-click to hide. It can be turned back on in Settings → Meetings."
            }
            ContextMenu {
                id: shareMenu
                entries: [{ title: "Hide who spoke how much", run: () => page.screen.hideTalkShare() }]
            }
        }

        // The tabs, or the label of the side-by-side layout, the play toggle and the layout switch.
        Item {
            width: parent.width
            height: tabRow.implicitHeight + 30
            Row {
                id: tabRow
                y: 18
                spacing: 8
                SegmentedTabs {
                    id: tabs
                    visible: !page.screen.split
                    items: ["summary", "transcript"]
                    selection: page.screen.tab
                    title: item => item === "summary" ? "Summary" : "Transcript"
                    working: item => item === "summary" && page.summary.writing
                    onActivated: item => page.screen.tab = item
                }
                StateText {
                    visible: page.screen.split
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Summary and transcript"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Theme.muted
                }
            }
            Row {
                anchors.right: parent.right
                // On the tabs' line, or the side-by-side label's.
                anchors.verticalCenter: tabRow.verticalCenter
                spacing: 8
                PlainButton {
                    id: playToggle
                    objectName: "playToggle"
                    visible: page.screen.hasRecording
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.screen.playing ? "Pause" : "Play"
                    onClicked: page.screen.togglePlay()
                    Row {
                        spacing: 5
                        padding: 5
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: page.screen.playing ? "pause.fill" : "play.fill"
                            size: 12
                            color: Theme.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: playToggle.text
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.accent
                        }
                        HoverTip {
                            visible: playToggle.hovered
                            text: page.screen.playing ? "Pause" : "Play the recording"
                        }
                    }
                }
                IconButton {
                    objectName: "layoutToggle"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: page.screen.split ? "rectangle" : "rectangle.split.2x1"
                    tip: page.screen.split ? "One at a time" : "Summary and transcript side by side"
                    tint: Theme.muted
                    onClicked: page.screen.toggleSplit()
                }
            }
        }
    }

    Rectangle {
        id: rule
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.7)
    }

    Item {
        id: body
        anchors.top: rule.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        readonly property real side: page.screen.split ? 28 : 36
        readonly property AskArea ask: askArea.item as AskArea
        readonly property real footHeight: Math.max(player.visible ? player.anchors.bottomMargin + player.height : 0,
                                                    body.ask ? body.ask.footHeight : 0)

        Row {
            anchors.fill: parent
            // Deferred: a meeting opens on one pane, and the other (a long transcript's rows, or the
            // notes) is as large as the rest of the page.
            Item {
                id: transcriptPane
                visible: page.screen.transcriptVisible
                width: page.screen.split ? (body.width - 1) / 2 : body.width
                height: body.height
                DeferredPart {
                    id: transcript
                    wanted: page.screen.transcriptVisible
                    x: Math.max(body.side, (parent.width - 760) / 2)
                    width: parent.width - 2 * x
                    height: parent.height
                    // qmllint disable unqualified
                    sourceComponent: TranscriptPane {}
                    // qmllint enable unqualified
                }
            }
            Rectangle {
                visible: page.screen.split
                width: 1
                height: body.height
                color: Theme.stroke
            }
            Flickable {
                id: summaryPane
                visible: page.screen.split || page.screen.tab === "summary"
                width: page.screen.split ? (body.width - 1) / 2 : body.width
                height: body.height
                clip: true
                contentHeight: summary.implicitHeight + 22 + 110
                boundsBehavior: Flickable.StopAtBounds
                DeferredPart {
                    id: summary
                    wanted: page.screen.split || page.screen.tab === "summary"
                    y: 22
                    x: body.side
                    width: summaryPane.width - 2 * body.side
                    // qmllint disable unqualified
                    sourceComponent: ReadableColumn {
                        maxWidth: 760
                        SummaryDocument {
                            screen: page.screen
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }

        // Deferred: the bar shows only once the meeting plays over its transcript.
        DeferredPart {
            id: player
            wanted: page.screen.playerShown && page.screen.transcriptVisible && !page.screen.chatOpen
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            // Above the ask bar when there is one.
            anchors.bottomMargin: page.canAsk ? 112 : 74
            width: Math.min(860, parent.width - 48)
            // Over the question bar's fade, which is there to fade the page's content and sits where the
            // bar floats; under the sheet while it is still leaving.
            z: body.ask && body.ask.sheetShown ? 0 : 1
            // qmllint disable unqualified
            sourceComponent: PlayerBar {
                objectName: "playerBar"
                screen: page.screen
            }
            // qmllint enable unqualified
        }

        Loader {
            id: askArea
            anchors.fill: parent
            active: page.screen.askThread !== null
            // The area is this file's component, built with it: reaching the page is safe.
            // qmllint disable unqualified
            sourceComponent: AskArea {
                screen: page.screen
            }
            // qmllint enable unqualified
        }
    }

    // The list's header and rows are this file's components, built with it: reaching the page is safe.
    // qmllint disable unqualified
    component TranscriptPane: ListView {
        id: list
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.screen.paragraphs
        topMargin: 22
        bottomMargin: 180
        header: Component {
         Column {
            width: list.width
            bottomPadding: 14
            InfoStrip {
                width: parent.width
                symbol: "text.quote"
                text: page.screen.transcriptLine
                IconButton {
                    objectName: "copyTranscript"
                    symbol: page.screen.copiedTranscript ? "checkmark" : "doc.on.doc"
                    tip: "Copy the transcript"
                    tint: Theme.muted
                    box: 26
                    symbolSize: 13
                    onClicked: page.screen.copyTranscript()
                }
            }
            StateText {
                visible: page.screen.error !== ""
                width: parent.width
                topPadding: 6
                text: page.screen.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.warningText
            }
         }
        }
        delegate: Component {
            ParagraphRow {
                screen: page.screen
                width: list.width
                onCorrect: (paragraph, speaker, all, source) => correction.openFor(paragraph, speaker, all, source)
                onOpenLink: url => list.openLink(url)
            }
        }
        // Every link opened inside the list: a word's seek link plays from it, others go to the desktop.
        function openLink(url: string) {
            page.screen.openTranscriptLink(url)
        }
        // The followed paragraph is placed 30 % down the view, gliding there unless motion is reduced.
        function follow(index: int) {
            const from = list.contentY
            list.positionViewAtIndex(index, ListView.Beginning)
            const item = list.itemAtIndex(index)
            if (!item) {
                list.contentY = from
                return
            }
            const top = list.originY - list.topMargin
            const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
            const to = Math.max(top, Math.min(bottom, item.y + (item.height - list.height) * 0.3))
            followAnimation.stop()
            if (Appearance.reduceMotion) {
                list.contentY = to
                return
            }
            list.contentY = from
            followAnimation.to = to
            followAnimation.start()
        }
        NumberAnimation {
            id: followAnimation
            target: list
            property: "contentY"
            duration: Motion.state
            easing.type: Easing.OutCubic
        }
        Connections {
            target: page.screen
            function onFollowParagraph(index: int) { list.follow(index) }
        }
    }

    // qmllint enable unqualified

    component LinkButton: PlainButton {
        id: link
        property string title
        text: link.title
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        Text {
            text: link.title
            font.pixelSize: 13
            color: Theme.accent
            padding: 2
        }
    }

    SpeakerCorrection {
        id: correction
        screen: page.screen
    }

    // "Who spoke?", modal over the window while the screen holds its sheet.
    T.Popup {
        id: speakersPopup
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        visible: page.screen.speakerSheet !== null
        closePolicy: T.Popup.NoAutoClose
        // The template has no size of its own: without these the sheet is laid out zero wide.
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        padding: 0
        background: null
        T.Overlay.modal: Rectangle {
            color: Qt.rgba(Theme.black.r, Theme.black.g, Theme.black.b, 0.28)
        }
        // The sheet takes the keyboard when the popup gives its content the focus.
        contentItem: Loader {
            focus: true
            active: page.screen.speakerSheet !== null
            // qmllint disable unqualified
            sourceComponent: SpeakerSheet {
                sheet: page.screen.speakerSheet
            }
            // qmllint enable unqualified
        }
    }
}
