import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// The Models pane: a tab per group of jobs and that group's card. Embedded in the settings window it
// has no heading and no margins of its own; unembedded (previews) it draws both.
Item {
    id: pane
    required property ModelsPaneModel model
    property bool embedded: true
    readonly property var texts: model.texts
    readonly property var jobs: model.jobs
    readonly property var cardInfo: model.card
    readonly property var tabs: model.tabs
    readonly property real margin: embedded ? 0 : 36

    implicitWidth: 880
    implicitHeight: body.implicitHeight
    Component.onCompleted: model.appear()

    component Caption: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.muted
    }
    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.separator
    }
    Rectangle {
        anchors.fill: parent
        visible: !pane.embedded
        color: Theme.canvas
    }

    Column {
        id: body
        width: pane.width

        Column {
            visible: !pane.embedded
            x: pane.margin
            width: pane.width - 2 * pane.margin
            topPadding: 36
            bottomPadding: 24
            PageHeading {
                width: parent.width
                title: pane.texts.heading
                subtitle: pane.texts.subheading
                symbol: "cpu"
            }
        }

        DocumentTabs {
            x: pane.margin
            items: pane.tabs.map(t => t.id)
            title: id => pane.tabs.find(t => t.id === id).title
            selection: pane.model.tab
            onActivated: id => { pane.model.tab = id }
        }
        Item { width: 1; height: 22 }

        // The selected group's card.
        Rectangle {
            x: pane.margin
            width: pane.width - 2 * pane.margin
            height: card.implicitHeight
            radius: 16
            color: Theme.surface
            border.width: 1
            border.color: Theme.stroke

            Column {
                id: card
                width: parent.width

                Row {
                    padding: 22
                    spacing: 8
                    Rectangle {
                        width: 40
                        height: 40
                        radius: 11
                        color: Theme.lavender
                        Symbol {
                            anchors.centerIn: parent
                            name: pane.cardInfo.symbol
                            size: 17
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: card.width - 44 - 40 - 8
                        spacing: 1
                        Text {
                            text: pane.cardInfo.title
                            font.pixelSize: Theme.fontHeading
                            font.weight: Font.DemiBold
                            color: Theme.ink
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Caption { text: pane.cardInfo.detail }
                    }
                }
                Divider {}

                // Speech.
                Column {
                    visible: pane.model.tab === "speechToText"
                    width: card.width
                    Column {
                        x: 22
                        width: parent.width - 44
                        topPadding: 22
                        bottomPadding: 22
                        spacing: 8
                        Text {
                            text: pane.texts.dictationModel
                            font.pixelSize: Theme.fontBody
                            font.weight: Font.DemiBold
                            color: Theme.ink
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Caption { text: pane.texts.dictationModelDetail }
                        ModelChooser {
                            models: pane.model
                            width: parent.width
                            which: "dictation"
                        }
                    }
                    Divider {}
                    Column {
                        x: 22
                        width: parent.width - 44
                        topPadding: 22
                        bottomPadding: 22
                        spacing: 6
                        JobHeading {
                            width: parent.width
                            models: pane.model
                            job: "meetingTranscription"
                        }
                        Caption {
                            visible: pane.model.meetingRemoteNote
                            text: pane.texts.meetingRemoteNote
                        }
                        PlainButton {
                            Accessible.name: pane.model.meetingModelName
                            Accessible.description: pane.model.showingMeetingModels ? "Expanded" : "Collapsed"
                            onClicked: pane.model.showingMeetingModels = !pane.model.showingMeetingModels
                            Row {
                                spacing: 6
                                padding: 2
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: pane.model.meetingModelName
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.fontBody
                                    font.weight: Font.Medium
                                    color: Theme.ink
                                }
                                ModelBadge {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: pane.model.meetingSameAsDictation
                                    text: pane.texts.sameAsDictation
                                }
                                Symbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron.down"
                                    color: Theme.muted
                                    size: 10
                                    rotation: pane.model.showingMeetingModels ? 180 : 0
                                }
                            }
                        }
                        // Deferred: the meeting's chooser stays folded until the user opens it.
                        DeferredPart {
                            wanted: pane.model.showingMeetingModels
                            width: parent.width
                            // The chooser is a component of this file, built with it.
                            // qmllint disable unqualified
                            sourceComponent: ModelChooser {
                                models: pane.model
                                which: "meeting"
                            }
                            // qmllint enable unqualified
                        }
                    }
                    Divider {}
                    // The group's content is a component of this file, built with it.
                    // qmllint disable unqualified
                    DisclosureGroup {
                        id: addGroup
                        x: 22
                        width: parent.width - 44
                        topPadding: 22
                        bottomPadding: 22
                        title: pane.texts.addSpeechModel
                        content: Column {
                            width: addGroup.width
                            spacing: 8
                            Text {
                                text: pane.texts.addByLink
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                                color: Theme.ink
                            }
                            Caption { text: pane.texts.addByLinkDetail }
                            Row {
                                width: parent.width
                                spacing: 8
                                MiravoField {
                                    id: linkField
                                    width: parent.width - addButton.width - 8
                                    placeholderText: pane.texts.linkPlaceholder
                                    text: pane.model.customURL
                                    Accessible.name: pane.texts.addByLink
                                    onTextEdited: pane.model.customURL = text
                                }
                                QuietButton {
                                    id: addButton
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: pane.texts.add
                                    enabled: pane.model.canAddCustom
                                    // An added link empties the field and disables this button, which
                                    // would leave the keyboard nowhere: it goes back to the field.
                                    onClicked: {
                                        pane.model.addCustomModel()
                                        if (!addButton.enabled)
                                            linkField.forceActiveFocus(Qt.TabFocusReason)
                                    }
                                }
                            }
                            Caption {
                                visible: text !== ""
                                text: pane.model.customLinkError
                                color: Theme.warningText
                            }
                            Row {
                                width: parent.width
                                spacing: 8
                                PlainButton {
                                    id: browseLink
                                    anchors.verticalCenter: parent.verticalCenter
                                    Accessible.name: pane.texts.browseWhisper
                                    onClicked: pane.model.openLink(pane.texts.browseURL)
                                    Text {
                                        padding: 2
                                        text: pane.texts.browseWhisper
                                        font.pixelSize: Theme.fontCaption
                                        font.underline: true
                                        color: Theme.accent
                                    }
                                }
                                Item {
                                    width: parent.width - browseLink.width - folderButton.width - 16
                                    height: 1
                                }
                                QuietButton {
                                    id: folderButton
                                    text: pane.texts.openModelsFolder
                                    onClicked: pane.model.openModelsFolder()
                                }
                            }
                        }
                    }
                    // qmllint enable unqualified
                }

                // Text.
                // qmllint disable unqualified
                Loader {
                    active: pane.model.tab === "textGeneration" && pane.model.textModels !== null
                    visible: active
                    width: card.width
                    sourceComponent: TextModelsSection {
                        width: card.width
                        text: pane.model.textModels
                        models: pane.model
                    }
                }
                // qmllint enable unqualified

                // Speakers.
                Column {
                    visible: pane.model.tab === "audioAnalysis"
                    x: 22
                    width: card.width - 44
                    topPadding: 22
                    bottomPadding: 22
                    spacing: 10
                    JobHeading {
                        width: parent.width
                            models: pane.model
                        job: "speakerSeparation"
                    }
                    Row {
                        spacing: 8
                        Accessible.role: Accessible.StaticText
                        Accessible.name: pane.model.speakerStatus
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: pane.model.speakersInstalled ? "checkmark.circle.fill" : "arrow.down.circle"
                            color: pane.model.speakersInstalled ? Theme.success : Theme.muted
                            size: 14
                        }
                        Text {
                            text: pane.model.speakerStatus
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.ink
                        }
                    }
                    StateText {
                        width: parent.width
                        text: pane.texts.speakerExplanation
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.muted
                    }
                    Item {
                        visible: !pane.model.speakersInstalled && pane.model.speakersLoading
                        width: 20
                        height: 16
                        TypingDots { anchors.centerIn: parent }
                    }
                    StateText {
                        visible: text !== ""
                        width: parent.width
                        text: pane.model.speakerNote
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: pane.model.speakerNoteIsFailure ? Theme.warningText : Theme.muted
                    }
                    QuietButton {
                        visible: !pane.model.speakersInstalled && !pane.model.speakersLoading && pane.model.speakersFetchable
                        text: pane.texts.downloadSpeakers
                        onClicked: pane.model.downloadSpeakers()
                    }
                }
            }
        }
        Item { width: 1; height: 36 }
    }

    // The delete confirmation; dismissing it in any way keeps the file.
    T.Popup {
        id: confirm
        parent: T.Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        modal: true
        focus: true
        visible: pane.model.deletionTitle !== ""
        width: 360
        height: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 20
        T.Overlay.modal: Rectangle { color: Theme.scrim }
        onClosed: if (pane.model.deletionTitle !== "") pane.model.dismissDeletion()
        background: SoftCard {
            radius: 12
            fill: Theme.surface
            lifted: true
        }
        contentItem: Column {
            spacing: 12
            Text {
                width: parent.width
                text: pane.model.deletionTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Caption { text: pane.texts.deleteMessage }
            Row {
                anchors.right: parent.right
                spacing: 8
                QuietButton {
                    text: pane.texts.cancel
                    onClicked: pane.model.dismissDeletion()
                }
                QuietButton {
                    prominent: true
                    text: pane.texts.delete
                    focus: true
                    onClicked: pane.model.confirmDeletion()
                }
            }
        }
    }
}
