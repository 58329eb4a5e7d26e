import QtQuick
import Miravo.Design
import Miravo.ViewModels

// A model's information panel: its note, strengths and weaknesses and a link to read more. One
// panel is open across the pane; opening this one closes any other.
Column {
    id: info
    required property ModelsPaneModel models
    required property var entry
    readonly property var texts: models.texts

    spacing: 6

    PlainButton {
        id: toggle
        Accessible.name: info.texts.about + " " + info.entry.title
        Accessible.description: info.entry.expanded ? "Expanded" : "Collapsed"
        onClicked: info.models.setExpanded(info.entry.id, !info.entry.expanded)
        Row {
            spacing: 4
            padding: 2
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "info.circle"
                color: Theme.muted
                size: 11
            }
            Text {
                text: info.texts.about
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.down"
                color: Theme.muted
                size: 9
                rotation: info.entry.expanded ? 180 : 0
            }
        }
    }
    // Deferred: a pane lists many models and opens one panel at most.
    DeferredPart {
        wanted: info.entry.expanded
        width: info.width
        // The panel is a component of this file, built with it: reaching the panel's root is safe.
        // qmllint disable unqualified
        sourceComponent: Column {
            width: info.width
            spacing: 6
            StateText {
                visible: info.entry.note !== ""
                width: parent.width
                text: info.entry.note
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.ink
            }
            Repeater {
                model: [{ title: info.texts.strengths, items: info.entry.strengths, mark: "+", width: info.width },
                        { title: info.texts.weaknesses, items: info.entry.weaknesses, mark: "−", width: info.width }]
                Column {
                    required property var modelData
                    visible: modelData.items.length > 0
                    width: modelData.width
                    spacing: 2
                    Text {
                        text: parent.modelData.title
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                        color: Theme.muted
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Repeater {
                        model: parent.modelData.items.map(item => ({ item: item, mark: parent.modelData.mark,
                                                                    width: parent.modelData.width }))
                        StateText {
                            required property var modelData
                            width: modelData.width
                            text: modelData.mark + "  " + modelData.item
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.fontCaption
                            color: Theme.ink
                        }
                    }
                }
            }
            PlainButton {
                visible: info.entry.infoURL !== ""
                Accessible.name: info.texts.moreInformation
                onClicked: info.models.openLink(info.entry.infoURL)
                Text {
                    padding: 2
                    text: info.texts.moreInformation
                    font.pixelSize: Theme.fontCaption
                    font.underline: true
                    color: Theme.accent
                }
            }
        }
        // qmllint enable unqualified
    }
}
