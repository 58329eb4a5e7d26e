import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// The one-line question field about one meeting or the library: suggestion chips above it while
// nothing is typed, Return or the round button sends, "Chat" (when offered) shows the conversation.
// Without a text model it says so and offers "Choose model" instead of the field.
Column {
    id: bar
    property string placeholder
    property MeetingAssistant assistant
    property var suggestions: []
    // Whether "Chat" is offered; it reports through `showChat`.
    property bool offersChat: false
    signal asked()
    signal configure()
    signal showChat()

    readonly property alias draft: model.draft
    readonly property bool canAsk: bar.assistant !== null && bar.assistant.canAsk
    function focusField() { field.forceActiveFocus() }

    spacing: 8

    AskBarModel {
        id: model
        assistant: bar.assistant
        onAsked: bar.asked()
    }

    SuggestionChips {
        width: bar.width
        visible: model.empty && shown
        suggestions: bar.suggestions
        assistant: bar.assistant
        onAsked: bar.asked()
    }

    Item {
        id: capsule
        width: bar.width
        implicitHeight: Math.max(44, line.implicitHeight + 16)
        height: implicitHeight

        SoftShadow {
            anchors.fill: parent
            radius: height / 2
            blur: 14
            offsetY: 4
            strength: 0.08
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.surface
            border.width: 1
            border.color: field.activeFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65) : Theme.stroke
        }
        // A click anywhere on the capsule puts the focus into the field.
        TapHandler {
            enabled: bar.canAsk
            onTapped: field.forceActiveFocus()
        }

        Row {
            id: line
            x: 18
            width: capsule.width - 18 - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Symbol {
                id: sparkles
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkles"
                size: 14
                color: Theme.accent
            }
            T.TextField {
                id: field
                visible: bar.canAsk
                anchors.verticalCenter: parent.verticalCenter
                width: line.width - sparkles.width - line.spacing - (chat.visible ? chat.width + line.spacing : 0)
                       - send.width - line.spacing
                padding: 0
                implicitHeight: contentHeight
                text: model.draft
                onTextEdited: model.draft = text
                onAccepted: model.send()
                font.pixelSize: 14
                color: Theme.ink
                selectionColor: Theme.lavender
                selectedTextColor: Theme.ink
                Accessible.name: bar.placeholder
                Text {
                    width: field.width
                    height: field.height
                    visible: field.text.length === 0 && field.preeditText.length === 0
                    text: bar.placeholder
                    textFormat: Text.PlainText
                    font: field.font
                    color: Theme.muted
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
            }
            PlainButton {
                id: chat
                visible: bar.canAsk && bar.offersChat && model.empty
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Chat")
                focusRadius: height / 2
                Accessible.description: qsTr("Show the conversation")
                onClicked: bar.showChat()
                Rectangle {
                    HoverTip {
                        visible: chat.hovered
                        text: qsTr("Show the conversation")
                    }
                    implicitWidth: chatRow.implicitWidth + 20
                    implicitHeight: chatRow.implicitHeight + 10
                    radius: height / 2
                    color: Theme.hover
                    Row {
                        id: chatRow
                        anchors.centerIn: parent
                        spacing: 4
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Chat")
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: Theme.ink
                        }
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.up.right"
                            size: 10
                            color: Theme.ink
                        }
                    }
                }
            }
            PlainButton {
                id: send
                visible: bar.canAsk
                enabled: model.canSend
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Ask")
                focusRadius: 13
                Accessible.description: qsTr("Ask (Return)")
                onClicked: model.send()
                Rectangle {
                    HoverTip {
                        visible: send.hovered
                        text: qsTr("Ask (Return)")
                    }
                    implicitWidth: 26
                    implicitHeight: 26
                    radius: 13
                    // Disabled, the button fades to 0.4 as every button does: the muted fill comes out near 0.45.
                    color: model.canSend ? Theme.ink : Theme.muted
                    Symbol {
                        anchors.centerIn: parent
                        name: bar.assistant !== null && bar.assistant.asking ? "ellipsis" : "arrow.up"
                        size: 13
                        weight: 1.2
                        color: Theme.surface
                    }
                }
            }

            StateText {
                id: explanation
                visible: !bar.canAsk
                anchors.verticalCenter: parent.verticalCenter
                width: line.width - sparkles.width - choose.width - 2 * line.spacing - 8
                text: qsTr("Choose a text model to ask questions about your meetings.")
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.muted
            }
            QuietButton {
                id: choose
                visible: !bar.canAsk
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Choose model")
                onClicked: bar.configure()
            }
        }
    }
}
