import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The bottom layer of a stored meeting's screen: the question bar floating over the page, or the
// sheet with the conversation about this meeting that rises from the bottom edge. Escape minimises
// the sheet; the conversation stays with the meeting's assistant.
Item {
    id: area
    required property RecordedMeetingViewModel screen
    readonly property AskThreadModel thread: area.screen.askThread
    readonly property bool open: area.screen.chatOpen
    // What the page must leave it: the closed bar with its margin at the foot; the open sheet's
    // least height, which may rise over the page's header but must fit in the page.
    readonly property real footHeight: area.open ? 0 : closedBar.height + closedBar.anchors.bottomMargin
    readonly property real sheetMinimum: area.open ? area.screen.sheetHeight(0) : 0
    // The sheet is on screen, open or on its way down.
    readonly property bool sheetShown: sheet.visible

    // The sheet's field takes the focus when it opens, so the keyboard goes on with the conversation.
    onOpenChanged: if (area.open) focusLater.start()
    Timer {
        id: focusLater
        interval: 0
        onTriggered: sheetBar.focusField()
    }

    Shortcut {
        sequence: "Escape"
        enabled: area.open
        onActivated: area.screen.minimiseChat()
    }

    // The closed bar. The fade is solid behind the bar and its chips, however tall a narrow width
    // makes them, and runs out above them.
    AskFieldFade {
        visible: !area.open
        solid: closedBar.height + closedBar.anchors.bottomMargin
        height: Math.max(150, solid + 40)
        tint: Theme.canvas
    }
    AskBar {
        id: closedBar
        objectName: "meetingAskBar"
        visible: !area.open
        width: Math.min(720, area.width - 48)
        x: (area.width - width) / 2
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        placeholder: qsTr("Ask anything")
        assistant: area.thread.assistant
        suggestions: area.screen.askSuggestions
        offersChat: area.screen.hasConversation
        onAsked: area.screen.openChat()
        onShowChat: area.screen.openChat()
        onConfigure: area.screen.configureSummary()
    }

    // The sheet.
    Item {
        id: sheet
        objectName: "askSheet"
        width: Math.min(760, area.width - 48)
        height: area.screen.sheetHeight(area.height)
        x: (area.width - width) / 2
        y: area.open ? area.height - height : area.height
        opacity: area.open ? 1 : 0
        visible: opacity > 0
        Behavior on y {
            enabled: !Appearance.reduceMotion
            NumberAnimation { duration: Motion.reveal; easing.type: Easing.OutCubic }
        }
        Behavior on opacity {
            enabled: !Appearance.reduceMotion
            NumberAnimation { duration: Motion.reveal; easing.type: Easing.OutCubic }
        }

        SoftShadow {
            anchors.fill: parent
            radius: 20
            blur: 20
            offsetY: -4
            strength: 0.12
        }
        // Rounded at the top only: the lower corners go below the edge and are cut off.
        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                width: parent.width
                height: parent.height + 21
                radius: 20
                color: Theme.surface
                border.width: 1
                border.color: Theme.stroke
            }
        }
        // Clicks on the sheet stay on it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Item {
            id: sheetHeader
            width: parent.width
            height: 44
            Rectangle {
                anchors.centerIn: parent
                width: 36
                height: 4
                radius: 2
                color: Theme.stroke
            }
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "sparkles"
                    size: 12
                    color: Theme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Ask about this meeting")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.muted
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                IconButton {
                    objectName: "newChat"
                    enabled: area.screen.canStartNewChat
                    symbol: "square.and.pencil"
                    tip: qsTr("New chat")
                    tint: Theme.muted
                    box: 26
                    symbolSize: 14
                    onClicked: area.screen.newChat()
                }
                IconButton {
                    objectName: "minimiseChat"
                    symbol: "minus"
                    tip: qsTr("Minimise (Esc)")
                    tint: Theme.muted
                    box: 26
                    symbolSize: 14
                    onClicked: area.screen.minimiseChat()
                }
            }
        }
        Rectangle {
            id: divider
            anchors.top: sheetHeader.bottom
            width: parent.width
            height: 1
            color: Theme.stroke
        }
        Loader {
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            active: sheet.visible
            // The thread is this file's component, built with it: reaching the area is safe.
            // qmllint disable unqualified
            sourceComponent: AskThread {
                model: area.thread
                suggestions: area.screen.fixedSuggestions
                emptyTitle: qsTr("Ask anything about this meeting.")
                workingText: qsTr("Reading the transcript\u2026")
            }
            // qmllint enable unqualified
        }
        // Inside the sheet's border.
        Item {
            x: 1
            width: parent.width - 2
            height: parent.height
            AskFieldFade {
                height: 80
                tint: Theme.surface
            }
        }
        AskBar {
            id: sheetBar
            objectName: "sheetAskBar"
            x: 16
            width: parent.width - 32
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            placeholder: area.screen.sheetPlaceholder
            assistant: area.thread.assistant
            onConfigure: area.screen.configureSummary()
        }
    }
}
