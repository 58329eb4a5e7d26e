import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels

// The dictionary: the add card, the terms newest first (searchable from seven on) or the empty state,
// and how matching works. Every change is stored at once.
Rectangle {
    id: page
    required property DictionaryModel model
    readonly property var labels: model.labels

    implicitWidth: 860
    implicitHeight: 720
    color: Theme.canvas

    function add() {
        if (page.model.add()) heardField.forceActiveFocus()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 30 + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }

        Column {
            id: column
            width: Math.min(flick.width, 720) - 56
            x: (flick.width - width) / 2
            y: 30

            Text {
                width: parent.width
                text: page.labels.title
                font.pixelSize: 28
                font.weight: Font.Bold
                font.letterSpacing: -0.3
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { width: 1; height: 4 }
            StateText {
                width: parent.width
                text: page.labels.subtitle
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.muted
            }
            Item { width: 1; height: page.model.recording ? 12 : 22 }
            Row {
                visible: page.model.recording
                spacing: 7
                bottomPadding: 18
                RecordingDot { anchors.verticalCenter: recordingText.verticalCenter }
                StateText {
                    id: recordingText
                    text: page.labels.recording
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }

            // The add card.
            SoftCard {
                width: parent.width
                radius: 16
                implicitHeight: addColumn.implicitHeight + 36
                Item {
                    Column {
                        id: addColumn
                        x: 18
                        y: 18
                        width: parent.width - 36
                        spacing: 10
                        Text {
                            text: page.labels.addTitle
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.ink
                        }
                        Item {
                            width: parent.width
                            implicitHeight: Math.max(heardField.implicitHeight, addButton.implicitHeight)
                            MiravoField {
                                id: heardField
                                objectName: "heardField"
                                width: (parent.width - addArrow.width - addButton.width - 24) / 2
                                anchors.verticalCenter: parent.verticalCenter
                                fill: Theme.canvas
                                placeholderText: page.labels.heardPlaceholder
                                Accessible.name: page.labels.heardPlaceholder
                                text: page.model.heard
                                onTextEdited: page.model.heard = text
                                onAccepted: writtenField.forceActiveFocus()
                            }
                            Symbol {
                                id: addArrow
                                x: heardField.width + 8
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrow.right"
                                size: 12
                                weight: 1.2
                                color: Theme.muted
                            }
                            MiravoField {
                                id: writtenField
                                objectName: "writtenField"
                                x: addArrow.x + addArrow.width + 8
                                width: heardField.width
                                anchors.verticalCenter: parent.verticalCenter
                                fill: Theme.canvas
                                placeholderText: page.labels.writtenPlaceholder
                                Accessible.name: page.labels.writtenPlaceholder
                                text: page.model.written
                                onTextEdited: page.model.written = text
                                onAccepted: page.add()
                            }
                            QuietButton {
                                id: addButton
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                prominent: true
                                enabled: page.model.canAdd
                                text: page.labels.add
                                onClicked: page.add()
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 26 }

            // The empty state, or the count, the search and the list.
            SoftCard {
                visible: page.model.vocabularyEmpty
                width: parent.width
                radius: 16
                implicitHeight: emptyColumn.implicitHeight + 68
                Item {
                    Column {
                        id: emptyColumn
                        y: 34
                        width: parent.width
                        spacing: 10
                        Symbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "character.book.closed"
                            size: 30
                            color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.6)
                        }
                        StateText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: page.labels.emptyTitle
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Theme.ink
                        }
                        StateText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(340, parent.width - 40)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: page.labels.emptyText
                            font.pixelSize: 13
                            color: Theme.muted
                        }
                        Item { width: 1; height: 4 }
                        QuietButton {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: page.labels.example
                            onClicked: page.model.addExample()
                        }
                    }
                }
            }
            Item {
                visible: !page.model.vocabularyEmpty
                width: parent.width
                implicitHeight: Math.max(count.implicitHeight, search.visible ? search.implicitHeight : 0) + 8
                Announcer { text: page.model.announcement }
                StateText {
                    id: count
                    x: 4
                    anchors.verticalCenter: search.visible ? search.verticalCenter : undefined
                    text: page.model.wordCount
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.muted
                }
                SearchField {
                    id: search
                    objectName: "dictionarySearch"
                    visible: page.model.showsSearch
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    width: 180
                    radius: 7
                    fontSize: 12
                    spacing: 5
                    horizontalPadding: 8
                    verticalPadding: 5
                    placeholder: page.labels.search
                    text: page.model.query
                    onEdited: text => page.model.query = text
                }
            }
            SoftCard {
                visible: !page.model.vocabularyEmpty
                width: parent.width
                radius: 16
                implicitHeight: terms.implicitHeight
                Item {
                    clip: true
                    Column {
                        id: terms
                        width: parent.width
                        StateText {
                            visible: page.model.noMatch !== ""
                            width: parent.width
                            padding: 20
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: page.model.noMatch
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Theme.muted
                        }
                        // The rows are this file's components, built with it: reaching the page is safe.
                        // qmllint disable unqualified
                        Repeater {
                            model: page.model
                            Item {
                                id: entry
                                required property var term
                                required property int index
                                width: parent ? parent.width : 0
                                implicitHeight: termRow.implicitHeight
                                DictionaryRow {
                                    id: termRow
                                    width: parent.width
                                    term: entry.term
                                    dictionary: page.model
                                }
                                Rectangle {
                                    visible: entry.index > 0
                                    x: 16
                                    width: parent.width - 32
                                    height: 1
                                    color: Theme.stroke
                                }
                            }
                        }
                        // qmllint enable unqualified
                    }
                }
            }
            Item { width: 1; height: 14 }
            StateText {
                x: 4
                width: parent.width - 8
                wrapMode: Text.Wrap
                text: page.labels.help
                font.pixelSize: 12
                color: Theme.muted
            }
        }
    }
}
