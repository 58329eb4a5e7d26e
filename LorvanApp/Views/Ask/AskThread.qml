import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// The conversation about one meeting or the library: before the first question a heading, where the
// answers come from and starter questions; then each question on the right and below it the answer
// (Markdown with meeting cards, "From" cards, copy), the failure with "Try again" on the last turn, or
// the working line; after the last answer "Ask next". Scrolls to the end whenever the turns change.
Item {
    id: thread
    required property AskThreadModel model
    property var suggestions: []
    property string emptyTitle
    property string workingText

    readonly property MeetingAssistant assistant: thread.model.assistant
    readonly property var turns: thread.assistant.turns

    function scrollToEnd(animated: bool) {
        const end = Math.max(0, flick.contentHeight - flick.height)
        scroll.stop()
        if (animated && !Appearance.reduceMotion) {
            scroll.to = end
            scroll.start()
        } else {
            flick.contentY = end
        }
    }
    // Scrolls once the new turns are laid out: at once when first shown, then animated.
    Timer {
        id: settle
        property bool animated: false
        interval: 0
        // Before the first question its heading and starters stay in view from the top.
        onTriggered: {
            if (thread.turns.length > 0)
                thread.scrollToEnd(settle.animated)
            else
                flick.contentY = 0
        }
    }
    Component.onCompleted: settle.start()
    Connections {
        target: thread.assistant
        // Not on `asking` alone: only a change of the turns moves the view.
        function onTurnsChanged() {
            settle.animated = true
            settle.restart()
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 22
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        NumberAnimation on contentY {
            id: scroll
            running: false
            duration: Motion.state
            easing.type: Easing.OutCubic
        }

        Column {
            id: column
            x: 24
            y: 22
            width: flick.width - 48
            spacing: 22

            // Before the first question.
            Column {
                visible: thread.turns.length === 0
                width: parent.width
                spacing: 14
                Text {
                    width: parent.width
                    text: thread.emptyTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.serifFamily
                    font.pixelSize: 21
                    font.weight: Font.Medium
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: thread.emptyTitle
                }
                StateText {
                    width: parent.width
                    text: qsTr("Answers come from the transcript, and say when something was not discussed.")
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.muted
                }
                Column {
                    topPadding: 4
                    spacing: 8
                    // qmllint disable unqualified
                    Repeater {
                        model: thread.suggestions
                        StarterButton {
                            required property string modelData
                            text: modelData
                            enabled: thread.assistant.canAsk && !thread.assistant.asking
                            onClicked: thread.assistant.ask(modelData)
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            // qmllint disable unqualified
            Repeater {
                model: thread.turns
                Column {
                    id: turn
                    required property var modelData
                    required property int index
                    readonly property bool last: turn.index === thread.turns.length - 1
                    width: column.width
                    spacing: 12

                    // The question, on the right.
                    Item {
                        width: parent.width
                        implicitHeight: bubble.height
                        Rectangle {
                            id: bubble
                            anchors.right: parent.right
                            width: Math.min(question.implicitWidth, parent.width - 40 - 28) + 28
                            height: question.implicitHeight + 18
                            radius: 14
                            color: Theme.lavender
                            TextEdit {
                                id: question
                                x: 14
                                y: 9
                                width: bubble.width - 28
                                readOnly: true
                                selectByMouse: true
                                activeFocusOnPress: false
                                text: turn.modelData.question
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 14
                                color: Theme.ink
                                selectionColor: Theme.accent
                                Accessible.role: Accessible.StaticText
                                Accessible.name: turn.modelData.question
                            }
                        }
                    }

                    // The answer.
                    Column {
                        visible: turn.modelData.answer !== undefined
                        width: parent.width
                        spacing: 8
                        MarkdownView {
                            width: parent.width
                            markdown: turn.modelData.answer !== undefined ? thread.model.answerText(turn.index) : ""
                            documentStyle: true
                            noteTitles: thread.model.noteTitles
                            noteCards: true
                            onLinkActivated: url => thread.model.openLink(url)
                        }
                        PlainButton {
                            id: copy
                            readonly property bool copied: thread.model.copied.indexOf(turn.modelData.id) >= 0
                            text: copy.copied ? qsTr("Copied") : qsTr("Copy")
                            onClicked: thread.model.copyAnswer(turn.index)
                            Row {
                                spacing: 4
                                leftPadding: 6
                                rightPadding: 6
                                topPadding: 4
                                bottomPadding: 4
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: copy.copied ? "checkmark" : "doc.on.doc"
                                    size: 11
                                    color: Theme.muted
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: copy.text
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: Theme.muted
                                }
                            }
                        }
                        FlowSources {
                            readonly property var chips: turn.modelData.answer !== undefined ? thread.model.sources(turn.index) : []
                            visible: chips.length > 0
                            width: parent.width
                            entries: chips
                            onOpened: id => thread.model.openSource(id)
                        }
                    }

                    // The failure.
                    Column {
                        visible: turn.modelData.answer === undefined && turn.modelData.error !== undefined
                        width: parent.width
                        spacing: 8
                        Row {
                            width: parent.width
                            spacing: 6
                            Symbol {
                                name: "exclamationmark.circle"
                                size: 13
                                color: Theme.warningText
                            }
                            StateText {
                                width: parent.width - 19
                                text: turn.modelData.error ?? ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.warningText
                            }
                        }
                        QuietButton {
                            visible: turn.last && thread.assistant.canAsk
                            text: qsTr("Try again")
                            onClicked: thread.assistant.retry()
                        }
                    }

                    // Waiting for the answer.
                    Row {
                        visible: turn.modelData.answer === undefined && turn.modelData.error === undefined
                        spacing: 8
                        TurningStar {
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        StateText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: thread.workingText
                            font.pixelSize: 13
                            color: Theme.muted
                        }
                    }
                }
            }
            // qmllint enable unqualified

            // After the last answer.
            Column {
                readonly property var lastTurn: thread.turns.length > 0 ? thread.turns[thread.turns.length - 1] : null
                visible: lastTurn !== null && lastTurn.answer !== undefined && !thread.assistant.asking
                enabled: thread.assistant.canAsk
                width: parent.width
                spacing: 8
                SectionLabel {
                    label: qsTr("Ask next")
                    Accessible.role: Accessible.Heading
                    Accessible.name: qsTr("Ask next")
                }
                FlowingChips {
                    width: parent.width
                    items: thread.model.followUps
                    onChosen: item => thread.assistant.ask(item)
                }
            }

            Item {
                objectName: "askBottom"
                width: 1
                height: 90
            }
        }
    }

    component StarterButton: QuietButton {
        id: starter
        contentItem: ButtonSurface {
            pressed: starter.pressed
            hovered: starter.hovered
            outlined: true
            contentItem: Row {
                spacing: 6
                leftPadding: 12
                rightPadding: 12
                topPadding: 8
                bottomPadding: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.turn.down.right"
                    size: 13
                    color: Theme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: starter.text
                    font.pixelSize: 13
                    color: Theme.ink
                }
            }
        }
    }
}
