import QtQuick
import Miravo.Design
import Miravo.Views

// One speaker paragraph. A speaker's run opens with the avatar, the name (which renames the speaker
// everywhere), the time and "Play from here"; every paragraph has a side column with the passage's
// pencil and, on a continuing paragraph, its time and a small play button, shown on hover or focus.
// The playing paragraph is tinted, marks its spoken word and dims the words still ahead.
Item {
    id: row
    required property var screen
    required property int index
    required property string speaker
    required property string initial
    required property string time
    required property string text
    required property var words
    required property bool opensRun
    required property int topPadding
    readonly property bool current: row.screen.playingParagraph === row.index
    readonly property int spoken: row.current ? row.screen.playingWord : -1
    property real glide: row.spoken
    // The highlight glides from word to word.
    MotionBehavior on glide { duration: Motion.state }
    readonly property bool sideShown: rowHover.hovered || sidePlay.activeFocus || pencil.activeFocus
    // A paragraph the keyboard reaches comes into view, so its ring is seen and Tab goes on to the next.
    readonly property bool keyboardFocus: paragraph.activeFocus && paragraph.visualFocus
    onKeyboardFocusChanged: if (row.keyboardFocus && row.ListView.view)
                                row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)

    implicitHeight: column.implicitHeight + row.topPadding
    width: ListView.view ? ListView.view.width : implicitWidth

    // `all`: the correction starts as a rename of every passage of the speaker.
    signal correct(int paragraph, string speaker, bool all, var source)
    // A word's link, for the list to open.
    signal openLink(string url)
    // For the paragraph's menu at that point; above `bottom` instead where there is no room below.
    signal menuRequested(real x, real y, real bottom)

    // Copy the paragraph's text alone, or play from it. The menu is made when first opened: a long
    // meeting has thousands of rows.
    function openMenu(x: real, y: real, bottom: real, fromKeyboard: bool) {
        paragraphMenu.active = true
        row.menuFromKeyboard = fromKeyboard
        row.menuRequested(x, y, bottom)
    }
    // From the keyboard the menu opens under the paragraph's words, or above them near the window's end,
    // and gives the focus back to the paragraph when it closes, so the keyboard goes on from there.
    property bool menuFromKeyboard: false
    function openMenuAtParagraph() {
        const top = paragraph.mapToItem(row, paragraph.horizontalPadding, 0)
        row.openMenu(top.x, top.y + paragraph.height + 2, top.y - 2, true)
    }

    HoverHandler { id: rowHover }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point, button) => row.openMenu(point.position.x, point.position.y, point.position.y, false)
    }
    Loader {
        id: paragraphMenu
        active: false
        // The menu is this file's component, made inside the row: reaching the row is safe.
        // qmllint disable unqualified
        sourceComponent: Item {
            Connections {
                target: row
                function onMenuRequested(x: real, y: real, bottom: real) {
                    menu.openAt(x, y, bottom)
                }
            }
            ContextMenu {
                id: menu
                onClosed: if (row.menuFromKeyboard) paragraph.forceActiveFocus(Qt.PopupFocusReason)
                entries: {
                    const entries = [{ title: "Copy paragraph", run: () => row.screen.copyParagraph(row.index) }]
                    if (row.screen.hasRecording)
                        entries.push({ title: "Play from here", run: () => row.screen.playParagraph(row.index) })
                    return entries
                }
            }
        }
        // qmllint enable unqualified
    }

    Column {
        id: column
        y: row.topPadding
        width: parent.width
        spacing: 6
        Item {
            visible: row.opensRun
            width: parent.width
            height: visible ? header.implicitHeight : 0
            Row {
                id: header
                // The name's own padding makes up the rest of the gap on either side.
                spacing: 4
                Rectangle {
                    width: 22
                    height: 22
                    radius: 11
                    color: Theme.speakerHue(row.speaker)
                    border.width: 1.5
                    border.color: Theme.surface
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        anchors.centerIn: parent
                        text: row.initial
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: Theme.canvas
                    }
                }
                PlainButton {
                    id: rename
                    objectName: "renameSpeaker"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.speaker
                    Accessible.description: "Rename or correct this speaker"
                    onClicked: row.correct(row.index, row.speaker, true, rename)
                    Text {
                        text: row.speaker
                        textFormat: Text.PlainText
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.speakerHue(row.speaker)
                        LazyHoverTip {
                            shown: rename.hovered
                            text: "Rename or correct this speaker"
                        }
                    }
                }
                StateText {
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 4
                    text: row.time
                    font.pixelSize: 11
                    color: Theme.muted
                }
            }
            PlainButton {
                id: playFromHere
                objectName: "playFromHere"
                visible: row.screen.hasRecording
                anchors.right: parent.right
                anchors.rightMargin: 40
                anchors.verticalCenter: parent.verticalCenter
                reveal: rowHover.hovered || playFromHere.activeFocus ? 1 : 0
                MotionBehavior on reveal { duration: Motion.hover }
                text: "Play from here"
                onClicked: row.screen.playParagraph(row.index)
                Row {
                    spacing: 4
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 3
                    bottomPadding: 3
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "play.fill"
                        size: 10
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: playFromHere.text
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.accent
                    }
                }
            }
        }
        Row {
            width: parent.width
            spacing: 6
            Item {
                id: body
                width: parent.width - side.width - parent.spacing
                height: paragraph.implicitHeight
                Rectangle {
                    x: 20
                    width: parent.width - 20
                    height: parent.height
                    radius: 12
                    color: Theme.lavender
                    opacity: row.current ? 0.6 : 0
                    MotionBehavior on opacity { duration: Motion.state }
                }
                ParagraphText {
                    id: paragraph
                    objectName: "paragraphText"
                    x: 20
                    width: parent.width - 20
                    height: paragraph.implicitHeight
                    horizontalPadding: 10
                    verticalPadding: 6
                    words: row.words
                    text: row.text
                    font.pixelSize: 15
                    lineSpacing: 5
                    color: Theme.ink
                    highlightColor: Theme.accent
                    position: row.current ? row.glide : -1
                    highlighted: row.current && row.spoken >= 0
                    // Words that do not seek can be selected and copied instead.
                    selectable: !row.screen.hasRecording
                    selectionColor: Theme.selection
                    onCopyRequested: text => row.screen.copyText(text)
                    // Tab reaches every paragraph, where the menu key or Shift+F10 opens its menu.
                    activeFocusOnTab: true
                    Keys.onMenuPressed: row.openMenuAtParagraph()
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                            row.openMenuAtParagraph()
                            event.accepted = true
                        }
                    }
                    Accessible.role: Accessible.Paragraph
                    Accessible.name: row.text
                    FocusRing {
                        target: paragraph
                        shown: row.keyboardFocus
                        inset: 0
                        radius: 12
                    }
                    // A word with a seek link shows the pointing hand and plays from it when clicked.
                    HoverHandler {
                        id: wordHover
                        cursorShape: paragraph.linkAt(wordHover.point.position.x, wordHover.point.position.y) !== ""
                                     ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                    TapHandler {
                        onTapped: point => {
                            const link = paragraph.linkAt(point.position.x, point.position.y)
                            if (link !== "")
                                row.openLink(link)
                        }
                    }
                }
            }
            Column {
                id: side
                width: 34
                topPadding: 6
                spacing: 2
                opacity: row.sideShown ? 1 : 0
                MotionBehavior on opacity { duration: Motion.hover }
                StateText {
                    visible: !row.opensRun
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: row.time
                    font.pixelSize: 11
                    color: Theme.muted
                }
                IconButton {
                    id: sidePlay
                    objectName: "playParagraph"
                    visible: !row.opensRun && row.screen.hasRecording
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "play.fill"
                    tip: "Play from here"
                    tint: Theme.muted
                    box: 22
                    symbolSize: 9
                    onClicked: row.screen.playParagraph(row.index)
                }
                IconButton {
                    id: pencil
                    objectName: "correctPassage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "pencil"
                    tip: "Correct the speaker of this passage"
                    tint: Theme.muted
                    box: 22
                    symbolSize: 10
                    onClicked: row.correct(row.index, row.speaker, false, pencil)
                }
            }
        }
    }
}
