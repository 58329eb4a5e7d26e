import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// One model of a speech chooser: a click anywhere but its own controls chooses it (or records the
// pick and downloads it); "Get", "Cancel", the delete button and the information panel act alone.
ModelChoiceSurface {
    id: option
    required property ModelsPaneModel models
    required property string role
    required property var entry
    readonly property var texts: models.texts

    selected: entry.selected

    Item {
        // As wide as the surface lets it be: the row's text wraps, its control stays at the end.
        implicitWidth: 10000
        implicitHeight: line.implicitHeight

        ButtonBase {
            id: chooseButton
            x: -15
            y: -15
            width: parent.width + 30
            height: parent.height + 30
            focusRadius: 12
            Accessible.name: option.entry.title
            Accessible.description: option.entry.selected ? "Selected" : option.entry.badges.map(b => b.text).join(", ")
            onClicked: option.models.choose(option.role, option.entry.id)
        }

        Row {
            id: line
            width: parent.width
            spacing: 12

            Symbol {
                name: option.entry.selected ? "checkmark.circle.fill" : "circle"
                color: option.entry.selected ? Theme.accent : Theme.muted
                size: 18
            }
            Column {
                id: body
                width: line.width - 18 - 12 - trailing.width - 12
                spacing: 4

                Flow {
                    width: parent.width
                    spacing: 6
                    Text {
                        text: option.entry.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.Medium
                        color: Theme.ink
                    }
                    Repeater {
                        model: option.entry.badges
                        ModelBadge {
                            required property var modelData
                            text: modelData.text
                            orange: modelData.orange
                        }
                    }
                }
                Row {
                    spacing: 8
                    Repeater {
                        model: option.entry.facts
                        Row {
                            required property var modelData
                            spacing: 3
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: parent.modelData.symbol
                                color: Theme.muted
                                size: 11
                            }
                            StateText {
                                text: parent.modelData.text
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCaption
                                color: Theme.muted
                            }
                        }
                    }
                }
                ModelInformation {
                    width: parent.width
                    models: option.models
                    entry: option.entry
                }
                StateText {
                    visible: text !== ""
                    width: parent.width
                    text: option.entry.bundleHint ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
                // Why its last download failed, in the row it was asked for.
                Announcer { text: option.entry.failure ?? "" }
                StateText {
                    visible: text !== ""
                    width: parent.width
                    text: option.entry.failure ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.warningText
                }
                StateText {
                    visible: option.entry.verbatimHint
                    width: parent.width
                    text: option.texts.verbatimHint
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
            }
            Row {
                id: trailing
                spacing: 6
                Item {
                    visible: option.entry.trailing === "progress" && option.entry.fraction < 0
                    width: 16
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    TypingDots { anchors.centerIn: parent }
                }
                Item {
                    visible: option.entry.trailing === "progress" && option.entry.fraction >= 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 70
                    height: 4
                    Rectangle { anchors.fill: parent; radius: 2; color: Theme.stroke }
                    Rectangle {
                        width: parent.width * Math.min(1, Math.max(0, option.entry.fraction))
                        height: parent.height
                        radius: 2
                        color: Theme.accent
                    }
                }
                Text {
                    visible: option.entry.trailing === "progress" && option.entry.fraction >= 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.entry.percent
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: option.entry.title + " " + text
                }
                QuietButton {
                    visible: option.entry.trailing === "progress"
                    text: option.texts.cancel
                    Accessible.name: option.texts.cancel + " " + option.entry.title
                    onClicked: option.models.cancelDownload(option.entry.id)
                }
                QuietButton {
                    visible: option.entry.trailing === "get"
                    text: option.texts.get
                    Accessible.name: option.texts.get + " " + option.entry.title
                    onClicked: option.models.get(option.entry.id)
                }
                Item {
                    visible: option.entry.trailing === "spinner"
                    width: 16
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    TypingDots { anchors.centerIn: parent }
                }
                ParakeetProgressBar {
                    visible: option.entry.trailing === "parakeetProgress"
                    anchors.verticalCenter: parent.verticalCenter
                    compact: true
                    stage: option.models.parakeetStage
                    fraction: option.models.parakeetFraction
                }
                PlainButton {
                    id: deleteButton
                    visible: option.entry.trailing === "delete"
                    enabled: option.entry.deleteEnabled
                    Accessible.name: option.texts.delete + " " + option.entry.title
                    Accessible.description: option.entry.deleteHelp
                    onClicked: option.models.askToDelete(option.entry.id)
                    Item {
                        implicitWidth: 26
                        implicitHeight: 26
                        Symbol {
                            anchors.centerIn: parent
                            name: "trash"
                            color: Theme.muted
                            size: 15
                        }
                        HoverTip {
                            visible: deleteButton.hovered
                            text: option.entry.deleteHelp
                        }
                    }
                }
            }
        }
    }
}
