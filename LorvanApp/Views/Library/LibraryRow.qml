import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// One stored meeting in its day's card: glyph, title (or the title field while renamed in place),
// notes preview, and the detail line with folder, time, speakers, length, sync badge and what is
// happening to its notes. Hover highlights it and, after a rest, previews it; a click opens it; the
// right button and the "More" button offer its actions; a drag carries its id to a folder chip.
Item {
    id: row
    required property LibraryViewModel library
    required property int index
    required property string meetingID
    required property string title
    required property string preview
    required property string folder
    required property string details
    required property string detailsTip
    required property string badgeSymbol
    required property string badgeHelp
    required property bool badgeWarning
    required property string tail
    required property string progressText
    required property bool firstOfDay
    required property bool lastOfDay
    required property bool hovered
    required property bool renaming
    readonly property var labels: library.labels
    signal menuRequested(string id, real x, real y)
    // The row, its title field or its "More" button took the focus, for the list to bring it into view.
    signal focusReached()
    readonly property bool holdsFocus: row.activeFocus || field.activeFocus || more.activeFocus
    onHoldsFocusChanged: if (row.holdsFocus) row.focusReached()
    // Tab past the row's last control, or Shift+Tab before the row: the list moves the focus on in
    // its order (the view makes and reuses rows in any order, and the focus chain follows that).
    signal tabbed(bool forward, var event)

    implicitHeight: content.implicitHeight + 22
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: row.title
    Accessible.description: row.details
    Accessible.onPressAction: row.library.open(row.meetingID, "summary")
    Keys.onReturnPressed: if (!row.renaming) row.library.open(row.meetingID, "summary")
    Keys.onEnterPressed: if (!row.renaming) row.library.open(row.meetingID, "summary")
    Keys.onMenuPressed: row.menuRequested(row.meetingID, 24, row.height)
    Keys.onBacktabPressed: event => row.tabbed(false, event)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            row.menuRequested(row.meetingID, 24, row.height)
            event.accepted = true
        } else if (event.key === Qt.Key_F2) {
            row.library.beginRename(row.meetingID)
            event.accepted = true
        }
    }
    // The field takes the focus once it is shown.
    onRenamingChanged: if (row.renaming) focusLater.restart()
    Timer {
        id: focusLater
        interval: 0
        onTriggered: {
            field.forceActiveFocus()
            field.selectAll()
        }
    }

    // The day's card: each row draws its part; the corners round only at the card's ends.
    Item {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        clip: true
        Rectangle {
            y: row.firstOfDay ? 0 : -20
            width: parent.width
            height: parent.height + (row.firstOfDay ? 0 : 20) + (row.lastOfDay ? 0 : 20)
            radius: 16
            color: Theme.surface
            border.width: 1
            border.color: Theme.stroke
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            color: Qt.rgba(Theme.hover.r, Theme.hover.g, Theme.hover.b, row.hovered && !row.renaming ? 0.6 : 0)
            MotionBehavior on color { duration: Motion.hover }
            radius: 0
        }
        Rectangle {
            visible: !row.firstOfDay
            x: 62
            width: parent.width - 62 - 16
            height: 1
            color: Theme.stroke
        }
        FocusRing {
            target: parent
            shown: row.activeFocus
            inset: 2
            radius: 12
        }
    }

    HoverHandler {
        id: pointer
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: pointer.hovered ? row.library.hoverEntered(row.meetingID)
                                          : row.library.hoverLeft(row.meetingID)
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: if (!row.renaming) row.library.open(row.meetingID, "summary")
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: point => row.menuRequested(row.meetingID, point.position.x, point.position.y)
    }
    // The drag carries the id as plain text, which the folder chips take.
    Item {
        id: dragItem
        Drag.active: dragger.active
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.MoveAction
        Drag.mimeData: { "text/plain": row.meetingID }
        Drag.keys: ["text/plain"]
    }
    DragHandler {
        id: dragger
        enabled: !row.renaming
        target: null
        onActiveChanged: if (dragger.active) dragItem.Drag.active = true
    }

    Row {
        id: content
        x: 28 + 16
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - 56 - 32
        spacing: 12
        MeetingGlyph {
            anchors.verticalCenter: parent.verticalCenter
            size: 34
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 34 - 12 - (more.visible ? more.width + 8 : 0)
            spacing: 2
            Text {
                visible: !row.renaming
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.ink
            }
            TextInput {
                id: field
                objectName: "titleField"
                visible: row.renaming
                width: parent.width
                text: row.library.draftTitle
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.ink
                selectionColor: Theme.lavender
                selectedTextColor: Theme.ink
                clip: true
                Accessible.role: Accessible.EditableText
                Accessible.name: row.labels.titlePlaceholder
                onTextEdited: row.library.draftTitle = field.text
                onAccepted: row.library.commitRename(row.meetingID)
                onActiveFocusChanged: if (!field.activeFocus && row.renaming) row.library.commitRename(row.meetingID)
                Keys.onEscapePressed: {
                    row.library.cancelRename()
                    row.forceActiveFocus()
                }
                Text {
                    visible: field.text.length === 0
                    text: row.labels.titlePlaceholder
                    font: field.font
                    color: Theme.muted
                }
            }
            StateText {
                visible: !row.renaming && row.preview !== ""
                width: parent.width
                text: row.preview
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Theme.muted
            }
            Row {
                spacing: 5
                Row {
                    visible: row.folder !== ""
                    spacing: 3
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "folder"
                        size: 10
                        weight: 1.25
                        color: Theme.muted
                    }
                    StateText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.folder
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontCaption
                        color: Theme.muted
                    }
                }
                Text {
                    visible: row.folder !== ""
                    text: "\u00B7"
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
                Text {
                    text: row.details
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                    HoverHandler { id: detailsHover }
                    LazyHoverTip {
                        shown: detailsHover.hovered
                        text: row.detailsTip
                    }
                }
                SyncBadge {
                    visible: row.badgeSymbol !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: row.badgeSymbol
                    help: row.badgeHelp
                    warning: row.badgeWarning
                }
                Text {
                    visible: row.tail !== ""
                    text: "\u00B7"
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
                TurningStar {
                    visible: row.tail === "processing"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 8
                }
                // A state, so a screen reader names the step the meeting's notes are at.
                StateText {
                    visible: row.tail === "processing" || row.tail === "none"
                    text: row.tail === "processing" ? row.progressText : row.labels.noSummary
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
                PlainButton {
                    visible: row.tail === "generate"
                    text: row.labels.generateSummary
                    onClicked: row.library.generateSummary(row.meetingID)
                    Text {
                        text: row.labels.generateSummary
                        font.pixelSize: Theme.fontCaption
                        font.underline: true
                        color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.75)
                    }
                }
            }
        }
        // Present but invisible on rows not under the pointer, so nothing shifts when it arrives.
        PlainButton {
            id: more
            visible: !row.renaming
            anchors.verticalCenter: parent.verticalCenter
            reveal: row.hovered || row.activeFocus || more.activeFocus ? 1 : 0
            enabled: row.hovered || row.activeFocus || more.activeFocus
            text: row.labels.more
            Keys.onTabPressed: event => row.tabbed(true, event)
            onClicked: row.menuRequested(row.meetingID, more.x + content.x, more.y + more.height + content.y)
            Item {
                implicitWidth: 30
                implicitHeight: 26
                LazyHoverTip {
                    shown: more.hovered
                    text: row.labels.more
                }
                Symbol {
                    anchors.centerIn: parent
                    name: "ellipsis"
                    size: 16
                    color: Theme.muted
                }
            }
        }
    }
}
