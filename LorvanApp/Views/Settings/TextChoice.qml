import QtQuick
import Miravo.Design

// One choice of the Text tab (a local model, an endpoint, a polishing or notes option): a click
// anywhere but its own controls chooses it. Extra items (an information panel, the endpoint's buttons)
// go below the facts or at the end.
ModelChoiceSurface {
    id: choice
    required property var entry
    property string description
    property alias below: extra.data
    property alias trailing: end.data
    signal chosen

    selected: entry.selected === true

    Item {
        implicitWidth: 10000
        implicitHeight: line.implicitHeight

        ButtonBase {
            x: -15
            y: -15
            width: parent.width + 30
            height: parent.height + 30
            focusRadius: 12
            Accessible.name: choice.entry.title
            Accessible.description: choice.entry.selected === true
                                    ? "Selected" : (choice.entry.badges ?? []).map(b => b.text).join(", ")
            onClicked: choice.chosen()
        }

        Row {
            id: line
            width: parent.width
            spacing: 12

            Symbol {
                name: choice.entry.selected === true ? "checkmark.circle.fill" : "circle"
                color: choice.entry.selected === true ? Theme.accent : Theme.muted
                size: 18
            }
            Column {
                width: line.width - 18 - 12 - (end.width > 0 ? end.width + 12 : 0)
                spacing: 3
                Flow {
                    width: parent.width
                    spacing: 6
                    Text {
                        text: choice.entry.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.Medium
                        color: Theme.ink
                    }
                    Repeater {
                        model: choice.entry.badges ?? []
                        ModelBadge {
                            required property var modelData
                            text: modelData.text
                            orange: modelData.orange
                        }
                    }
                }
                Text {
                    visible: choice.description !== ""
                    width: parent.width
                    text: choice.description
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
                Flow {
                    visible: (choice.entry.facts ?? []).length > 0
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: choice.entry.facts ?? []
                        Row {
                            required property var modelData
                            spacing: 3
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: parent.modelData.symbol
                                color: Theme.muted
                                size: 11
                            }
                            Text {
                                text: parent.modelData.text
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontCaption
                                color: Theme.muted
                            }
                        }
                    }
                }
                Column {
                    id: extra
                    width: parent.width
                    spacing: 6
                }
            }
            Row {
                id: end
                spacing: 4
            }
        }
    }
}
