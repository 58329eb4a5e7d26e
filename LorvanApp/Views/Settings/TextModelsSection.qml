import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The Models pane's Text card: the one text model (local models, saved endpoints, the "Add endpoint"
// menu and the local runner's controls), polishing with its formatting prompt, the notes model with
// its instructions, and adding a GGUF model by link.
Column {
    id: section
    required property TextModelsModel text
    required property ModelsPaneModel models
    readonly property var texts: text.texts
    readonly property var local: text.local
    readonly property var presets: text.presets
    readonly property var notesChoices: text.notesMenu
    readonly property var explanation: text.polishExplanation

    // Added from the menu, the new endpoint's form takes the focus.
    function addEndpoint(presetID) {
        section.text.addEndpoint(presetID)
        endpointRepeater.focusOpenForm()
    }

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
    component Heading: Text {
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontBody
        font.weight: Font.DemiBold
        color: Theme.ink
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component IconLine: Row {
        id: iconLine
        property string symbol
        property string label
        property color tint: Theme.muted
        width: parent ? parent.width : implicitWidth
        spacing: 5
        Accessible.role: Accessible.StaticText
        Accessible.name: label
        Symbol {
            name: iconLine.symbol
            color: iconLine.tint
            size: 11
        }
        Text {
            width: iconLine.width - 16
            text: iconLine.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: iconLine.tint
        }
    }
    // A framed editor whose text scrolls inside a fixed height.
    component Editor: Rectangle {
        id: editor
        // What the model holds. While the user types here their text stands: writing the model's copy
        // back would put the cursor at the start after every key.
        property string text
        onTextChanged: if (edit.readOnly || !edit.activeFocus) edit.text = text
        property alias readOnly: edit.readOnly
        property alias label: edit.label
        property int fontSize: Theme.fontCaption
        signal edited(string text)
        width: parent ? parent.width : 400
        radius: 6
        color: Theme.surface
        border.width: 1
        border.color: edit.activeFocus ? Theme.accent : Theme.stroke
        Flickable {
            id: flick
            anchors.fill: parent
            anchors.margins: 8
            clip: true
            contentWidth: width
            contentHeight: edit.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            function follow(r) {
                if (contentY >= r.y) contentY = r.y
                else if (contentY + height <= r.y + r.height) contentY = r.y + r.height - height
            }
            TextEdit {
                id: edit
                property string label
                width: flick.width
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                persistentSelection: true
                font.family: Theme.monoFamily
                font.pixelSize: editor.fontSize
                color: Theme.ink
                selectionColor: Theme.accent
                activeFocusOnTab: true
                Accessible.role: Accessible.EditableText
                Accessible.name: label
                Component.onCompleted: text = editor.text
                onCursorRectangleChanged: flick.follow(cursorRectangle)
                onTextChanged: if (!readOnly && activeFocus) editor.edited(text)
            }
        }
    }

    // Delegates and the disclosure groups' contents reach the section by its id.
    // qmllint disable unqualified

    // The chooser.
    Column {
        x: 22
        width: parent.width - 44
        topPadding: 22
        bottomPadding: 22
        spacing: 10

        Heading { text: section.texts.theModel }
        IconLine {
            visible: section.text.runtimeMissing
            symbol: "info.circle"
            label: section.text.runtimeHint
        }
        Repeater {
            model: section.text.shownModels
            TextChoice {
                id: shownChoice
                required property var modelData
                width: parent.width
                entry: modelData
                onChosen: section.text.chooseLocal(modelData.id)
                below: ModelInformation {
                    width: shownChoice.width - 60
                    models: section.models
                    entry: Object.assign({}, shownChoice.modelData,
                                         { expanded: section.models.expandedDetails === shownChoice.modelData.id,
                                           infoURL: "" })
                }
            }
        }
        Column {
            visible: section.text.hiddenModels.length > 0
            width: parent.width
            spacing: 10
            PlainButton {
                Accessible.name: section.text.browseLabel
                Accessible.description: section.text.browseOpen ? "Expanded" : "Collapsed"
                onClicked: section.text.browseOpen = !section.text.browseOpen
                MenuRow {
                    text: section.text.browseLabel
                    chevronRotation: section.text.browseOpen ? 180 : 0
                }
            }
            Repeater {
                model: section.text.browseOpen ? section.text.hiddenModels : []
                TextChoice {
                    id: hiddenChoice
                    required property var modelData
                    width: parent.width
                    entry: modelData
                    onChosen: section.text.chooseLocal(modelData.id)
                    below: ModelInformation {
                        width: hiddenChoice.width - 60
                        models: section.models
                        entry: Object.assign({}, hiddenChoice.modelData,
                                             { expanded: section.models.expandedDetails === hiddenChoice.modelData.id,
                                               infoURL: "" })
                    }
                }
            }
        }
        EndpointRepeater {
            id: endpointRepeater
            // By count: an open form changes its row at each keystroke, and a new delegate would drop the focus.
            model: section.text.endpoints.length
            EndpointEntry {
                required property int index
                width: parent.width
                row: section.text.endpoints[index]
                editor: section.text
                models: section.models
                description: row.configured ? "" : section.texts.pressConfigure
                onChosen: section.text.chooseEndpoint(row.id)
                onConfigure: section.text.configure(row.id)
                onRemove: section.text.removeEndpoint(row.id)
            }
        }
        Column {
            width: parent.width
            spacing: 8
            MenuButton {
                id: addEndpointButton
                text: section.texts.addEndpoint
                Accessible.name: text
                onClicked: presetMenu.openAt(0, height + 4, -4)
                ContextMenu {
                    id: presetMenu
                    entries: section.presets.map(p => ({ title: p.title, destructive: false,
                                                              run: () => section.addEndpoint(p.id) }))
                }
            }
            Caption { text: section.texts.severalKept }
        }

        // The selected local model's runner, in the form of its state.
        Row {
            visible: section.local.shown === true && section.local.form === "notDownloaded"
            spacing: 8
            QuietButton {
                anchors.verticalCenter: parent.verticalCenter
                text: section.local.download ?? ""
                onClicked: section.text.download()
            }
            Caption {
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                text: section.texts.fromHub
            }
        }
        Column {
            visible: section.local.shown === true && section.local.form === "downloading"
            width: parent.width
            spacing: 4
            Rectangle {
                width: Math.min(parent.width, 360)
                height: 4
                radius: 2
                color: Theme.stroke
                Accessible.role: Accessible.ProgressBar
                Accessible.name: section.local.progress ?? ""
                Rectangle {
                    width: parent.width * Math.min(1, Math.max(0, section.local.fraction ?? 0))
                    height: parent.height
                    radius: 2
                    color: Theme.accent
                }
            }
            Row {
                spacing: 8
                Caption {
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    text: section.local.progress ?? ""
                }
                QuietButton {
                    text: section.texts.cancel
                    onClicked: section.text.cancelDownload()
                }
            }
        }
        Row {
            visible: section.local.shown === true && section.local.form === "ready"
            spacing: 8
            QuietButton {
                anchors.verticalCenter: parent.verticalCenter
                text: section.texts.start
                onClicked: section.text.start()
            }
            QuietButton {
                anchors.verticalCenter: parent.verticalCenter
                text: section.texts.delete
                onClicked: section.text.deleteModel()
            }
            Caption {
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                text: section.texts.notRunning
            }
        }
        Row {
            visible: section.local.shown === true && section.local.form === "starting"
            spacing: 6
            Item {
                width: 20
                height: 16
                TypingDots { anchors.centerIn: parent }
            }
            Caption {
                width: implicitWidth
                text: section.texts.loading
            }
        }
        Column {
            visible: section.local.shown === true && section.local.form === "running"
            width: parent.width
            spacing: 4
            IconLine {
                symbol: "checkmark.circle.fill"
                label: section.local.running ?? ""
                tint: Theme.success
            }
            Row {
                spacing: 8
                QuietButton {
                    anchors.verticalCenter: parent.verticalCenter
                    text: section.texts.stop
                    onClicked: section.text.stop()
                }
                Caption {
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    text: section.texts.selectedFor
                }
            }
            SettingsSwitch {
                width: Math.min(parent.width, 420)
                label: section.texts.launch
                checked: section.local.launch === true
                onToggled: checked => section.text.setLaunchAtStart(checked)
            }
        }
        Column {
            visible: section.local.shown === true && section.local.form === "failed"
            width: parent.width
            spacing: 4
            IconLine {
                symbol: "exclamationmark.triangle.fill"
                label: section.local.message ?? ""
                tint: Theme.warningText
            }
            QuietButton {
                text: section.texts.tryAgain
                onClicked: section.text.start()
            }
        }
    }
    Divider {}

    // Polishing.
    Column {
        x: 22
        width: parent.width - 44
        topPadding: 22
        bottomPadding: 22
        spacing: 8
        JobHeading {
            width: parent.width
            models: section.models
            job: "dictationCleanup"
        }
        Repeater {
            model: section.text.polishOptions
            TextChoice {
                required property var modelData
                width: parent.width
                entry: ({ title: modelData.title, selected: modelData.selected,
                          badges: modelData.notConfigured ? [{ text: section.texts.notConfigured, orange: true }] : [] })
                description: modelData.description
                onChosen: section.text.choosePolish(modelData.kind)
            }
        }
        IconLine {
            symbol: section.explanation.symbol
            label: section.explanation.text
            tint: section.explanation.orange ? Theme.warningText : Theme.muted
        }
        DisclosureGroup {
            id: promptGroup
            width: parent.width
            enabled: section.text.promptEditorEnabled
            opacity: enabled ? 1 : 0.5
            title: section.texts.promptDisclosure
            content: Column {
                width: promptGroup.width
                spacing: 8
                Item {
                    width: parent.width
                    height: languageTabs.height
                    Heading {
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.texts.formattingPrompt
                    }
                    PageTabs {
                        id: languageTabs
                        anchors.right: parent.right
                        items: ["german", "english"]
                        selection: section.text.previewLanguage
                        title: item => item === "german" ? section.texts.deutsch : section.texts.english
                        onActivated: item => { section.text.previewLanguage = item }
                    }
                }
                Caption { text: section.texts.promptExplanation }
                Editor {
                    height: 240
                    readOnly: true
                    label: section.texts.promptLabel
                    text: section.text.promptPreview
                }
                Caption { text: section.texts.codeLine }
                Heading {
                    topPadding: 6
                    text: section.texts.ownInstructions
                }
                Caption { text: section.texts.ownExplanation }
                Editor {
                    height: 90
                    label: section.texts.ownLabel
                    fontSize: Theme.fontBody
                    text: section.text.ownInstructions
                    onEdited: value => { section.text.ownInstructions = value }
                }
                QuietButton {
                    visible: section.text.canRemoveInstructions
                    text: section.texts.removeOwn
                    onClicked: section.text.removeInstructions()
                }
                Heading {
                    topPadding: 6
                    text: section.texts.emailFormat
                }
                SettingsSwitch {
                    width: parent.width
                    label: section.texts.shortParagraphs
                    checked: section.text.emailShortParagraphs
                    onToggled: checked => { section.text.emailShortParagraphs = checked }
                }
                SettingsSwitch {
                    width: parent.width
                    label: section.texts.blankLines
                    checked: section.text.emailBlankLines
                    onToggled: checked => { section.text.emailBlankLines = checked }
                }
                SettingsSwitch {
                    width: parent.width
                    label: section.texts.bullets
                    checked: section.text.emailBullets
                    onToggled: checked => { section.text.emailBullets = checked }
                }
                Caption { text: section.texts.emailExplanation }
            }
        }
    }
    Rectangle {
        x: 12
        width: parent.width - 12
        height: 1
        color: Theme.separator
    }

    // Notes.
    Column {
        x: 22
        width: parent.width - 44
        topPadding: 22
        bottomPadding: 22
        spacing: 8
        JobHeading {
            width: parent.width
            models: section.models
            job: "meetingSummary"
        }
        Repeater {
            model: section.text.summaryOptions
            TextChoice {
                required property var modelData
                width: parent.width
                entry: ({ title: modelData.title, selected: modelData.selected,
                          badges: modelData.notConfigured ? [{ text: section.texts.notConfigured, orange: true }] : [] })
                description: modelData.description
                onChosen: section.text.chooseSummary(modelData.kind)
            }
        }
        IconLine {
            visible: section.text.summaryOn && section.text.notesLocal
            symbol: "lock.fill"
            label: section.texts.notesLocal
        }
        Column {
            visible: section.text.summaryOn && !section.text.notesLocal
            width: parent.width
            spacing: 6
            Row {
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: section.texts.notesModel
                    font.pixelSize: Theme.fontCaption
                    color: Theme.ink
                }
                MenuButton {
                    text: section.text.notesButtonTitle
                    Accessible.name: section.texts.notesModel + " " + text
                    onClicked: notesMenu.openAt(0, height + 4, -4)
                    ContextMenu {
                        id: notesMenu
                        entries: section.notesChoices.map(m => ({
                            title: (m.symbol === "checkmark" ? "✓ " : "") + m.title, destructive: false,
                            run: () => section.text.chooseNotesModel(m.model) }))
                    }
                }
            }
            IconLine {
                visible: section.text.notesWarning !== ""
                symbol: "exclamationmark.circle"
                label: section.text.notesWarning
                tint: Theme.warningText
            }
                DisclosureGroup {
                id: typeGroup
                width: parent.width
                title: section.texts.typeModel
                content: MiravoField {
                    width: typeGroup.width
                    placeholderText: section.texts.typePlaceholder
                    text: section.text.typedNotesModel
                    Accessible.name: section.texts.typeModel
                    onTextEdited: section.text.typedNotesModel = text
                }
            }
                Caption { text: section.text.dictationUses }
        }
        DisclosureGroup {
            id: instructionsGroup
            visible: section.text.summaryOn
            width: parent.width
            title: section.text.customised ? section.texts.instructions + " · " + section.texts.customised
                                           : section.texts.instructions
            expanded: section.text.showingPrompt
            onExpandedChanged: if (section.text.showingPrompt !== expanded) section.text.showingPrompt = expanded
            content: Column {
                width: instructionsGroup.width
                spacing: 6
                Editor {
                    height: 150
                    label: section.texts.instructions
                    text: section.text.draftPrompt
                    onEdited: value => { section.text.draftPrompt = value }
                }
                Caption { text: section.texts.sentBefore }
                IconLine {
                    symbol: "lock.fill"
                    label: section.texts.dataRule
                }
                Row {
                    spacing: 8
                    QuietButton {
                        text: section.texts.save
                        enabled: section.text.canSavePrompt
                        onClicked: section.text.savePrompt()
                    }
                    QuietButton {
                        text: section.texts.reset
                        enabled: section.text.customised
                        onClicked: section.text.resetPrompt()
                    }
                }
            }
        }
    }
    Divider {}

    // Adding a model by link.
    DisclosureGroup {
        id: addGroup
        x: 22
        width: parent.width - 44
        topPadding: 22
        bottomPadding: 22
        title: section.texts.addCustomTextModel
        content: Column {
            width: addGroup.width
            spacing: 6
            Heading { text: section.texts.addGGUF }
            Row {
                width: parent.width
                spacing: 8
                MiravoField {
                    width: parent.width - addButton.width - 8
                    placeholderText: section.texts.ggufPlaceholder
                    text: section.text.customLink
                    Accessible.name: section.texts.addGGUF
                    onTextEdited: section.text.customLink = text
                    onAccepted: if (section.text.canAddLink) section.text.addLink()
                }
                QuietButton {
                    id: addButton
                    anchors.verticalCenter: parent.verticalCenter
                    text: section.texts.add
                    enabled: section.text.canAddLink
                    onClicked: section.text.addLink()
                }
            }
            StateText {
                visible: section.text.customLinkError !== ""
                width: parent.width
                text: section.text.customLinkError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.warningText
            }
            Caption { text: section.texts.ggufExplanation }
        }
    }
    // qmllint enable unqualified
}
