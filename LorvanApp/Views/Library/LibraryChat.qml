import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The conversation across the library in place of the list: "All meetings" (Ctrl+[) back, "Clear",
// the heading with the meetings the answers draw on, and the thread in a readable column.
Item {
    id: chat
    required property LibraryViewModel model
    readonly property AskThreadModel thread: chat.model.askThread

    Shortcut {
        sequence: "Ctrl+["
        enabled: chat.visible
        onActivated: chat.model.closeChat()
    }

    Column {
        id: top
        width: parent.width

        Item {
            width: parent.width
            height: back.height + 16
            QuietButton {
                id: back
                objectName: "allMeetings"
                x: 24
                y: 16
                text: qsTr("All meetings")
                Accessible.description: qsTr("Ctrl+[")
                onClicked: chat.model.closeChat()
            }
            PlainButton {
                id: clear
                objectName: "clearChat"
                visible: chat.thread !== null && chat.thread.assistant.turns.length > 0
                enabled: chat.thread !== null && !chat.thread.assistant.asking
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: back.verticalCenter
                text: qsTr("Clear")
                onClicked: chat.model.clearChat()
                Text {
                    padding: 6
                    text: clear.text
                    font.pixelSize: 12
                    color: Theme.muted
                }
            }
        }
        Column {
            x: 24
            width: parent.width - 48
            topPadding: 14
            bottomPadding: 12
            spacing: 5
            Text {
                width: parent.width
                text: qsTr("Ask your meetings.")
                wrapMode: Text.Wrap
                font.family: Theme.serifFamily
                font.pixelSize: 30
                font.weight: Font.Medium
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "chatScope"
                width: parent.width
                text: chat.model.chatScope
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.muted
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.stroke
        }
    }

    // qmllint disable unqualified
    Loader {
        active: chat.thread !== null
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        width: Math.min(820, parent.width)
        x: (parent.width - width) / 2
        sourceComponent: AskThread {
            model: chat.thread
            suggestions: chat.model.fixedSuggestions
            emptyTitle: qsTr("Ask anything across your meetings.")
            workingText: qsTr("Reading your meetings\u2026")
        }
    }
    // qmllint enable unqualified
}
