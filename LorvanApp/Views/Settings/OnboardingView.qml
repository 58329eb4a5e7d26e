import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The setup assistant's sheet: header with mode and step counter, progress, the step's title and
// content, and the navigation row. Everything it shows and decides comes from its model.
Rectangle {
    id: sheet
    required property OnboardingViewModel model
    readonly property var texts: model.texts
    readonly property PermissionsModel permissions: model.permissions
    readonly property var choices: model.modelChoices
    // What the picker shows for a model id.
    function choiceTitle(id) {
        const found = sheet.choices.find(choice => choice.id === id)
        return found ? found.title : id
    }
    // View-local: what to do for a permission, once asked, and which permission in which state it was
    // asked about: it goes once that permission changes, as it no longer holds.
    property string hint
    property int hintPane: -1
    property bool hintGranted
    function granted(pane) {
        return pane === PermissionsModel.Microphone ? sheet.permissions.microphone : sheet.permissions.accessibility
    }
    function asking(pane) {
        sheet.hint = ""
        sheet.hintPane = pane
        sheet.hintGranted = sheet.granted(pane)
    }

    // The sheet's parts around the step's content, and the height that holds the whole step: the sheet
    // grows to it where the window has room (a failure line more), and the step scrolls only where not.
    readonly property real frameHeight: 64 + header.height + bar.height + title.height
                                        + (explanation.visible ? explanation.height + column.spacing : 0)
                                        + navigation.height + divider.height + 5 * column.spacing
    readonly property real wantedHeight: Math.max(560, Math.ceil(frameHeight + content.implicitHeight))
    implicitWidth: 640
    implicitHeight: wantedHeight
    color: Theme.canvas
    Accessible.role: Accessible.Dialog
    Accessible.name: sheet.model.title

    Connections {
        target: sheet.permissions
        function onSettingsHintShown(hint) { sheet.hint = hint }
    }
    // A keyboard user who asked for the model is handed on to the forward button once it has loaded: while
    // it loads every control is disabled, and the focus came back to the field without its ring.
    property bool modelAskedByKeyboard: false
    Connections {
        target: sheet.model
        function onChanged() {
            if (!sheet.modelAskedByKeyboard || sheet.model.loading)
                return
            sheet.modelAskedByKeyboard = false
            if (sheet.model.loaded)
                focusForward.restart()
        }
    }
    // Once the change has reached every binding: the forward button is enabled by the same change.
    Timer {
        id: focusForward
        interval: 0
        onTriggered: if (forward.visible && forward.enabled) forward.forceActiveFocus(Qt.TabFocusReason)
    }
    // Each step takes the keyboard's focus as it comes on screen, at the open and after Continue or Back:
    // a screen reader then reads the step's title and text, which it never did while the focus stayed on
    // the button that was pressed. Tab goes on from there to the step's first control.
    // At the open the forward button takes it instead where it can be pressed: a reader coming into the
    // sheet reads the whole sheet first, the step's text included, and would read the step twice.
    readonly property int shownStep: sheet.model.step
    // The model tells of every change at once: only a step that is new takes the focus.
    property int enteredStep: -1
    onShownStepChanged: if (sheet.shownStep !== sheet.enteredStep) focusStep.restart()
    function enterStep() {
        sheet.enteredStep = sheet.model.step
        const panel = [welcomeStep, permissionsStep, modelStep, readyStep][sheet.model.step]
        if (panel && panel.visible)
            panel.forceActiveFocus(Qt.OtherFocusReason)
    }
    function enterSheet() {
        sheet.enteredStep = sheet.model.step
        if (forward.visible && forward.enabled)
            forward.forceActiveFocus(Qt.TabFocusReason)
        else
            sheet.enterStep()
    }
    Timer {
        id: focusStep
        interval: 0
        onTriggered: sheet.enterStep()
    }
    // Return where no button takes it (in a step's text) presses the forward button, as a dialog's
    // default button.
    function pressForward() {
        if (forward.visible && forward.enabled)
            forward.clicked()
    }
    Keys.onReturnPressed: sheet.pressForward()
    Keys.onEnterPressed: sheet.pressForward()
    // Escape ends the setup as "Set up later" does, where that is offered (never while a model loads).
    Keys.onEscapePressed: event => {
        event.accepted = true
        if (sheet.model.showsLater && sheet.model.laterEnabled)
            sheet.model.later()
    }

    component Caption: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.muted
    }
    component Callout: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.muted
    }
    component Body: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontBody
        color: Theme.ink
    }
    component SymbolLine: Row {
        id: line
        property string symbol
        property string text
        width: parent ? parent.width : implicitWidth
        spacing: 10
        Symbol { name: line.symbol; size: 16; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
        Body { width: line.width - 26; text: line.text; anchors.verticalCenter: parent.verticalCenter }
    }
    component PermissionLine: Item {
        id: row
        property string title
        property string detail
        property bool granted
        width: parent ? parent.width : implicitWidth
        implicitHeight: Math.max(labels.implicitHeight, 20)
        // One text for a reader, title, state and detail: the title alone is too short for a reader
        // reading the step to take it for text.
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title + (row.granted ? ", allowed" : "") + ": " + row.detail
        Column {
            id: labels
            width: row.width - 120
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Text {
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.ink
                Accessible.ignored: true
            }
            Caption { width: labels.width; text: row.detail; Accessible.ignored: true }
        }
        Symbol {
            visible: row.granted
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle.fill"
            size: 20
            color: Theme.success
        }
    }

    Column {
        id: column
        x: 32
        y: 32
        width: sheet.width - 64
        height: sheet.height - 64
        spacing: 24

        Item {
            id: header
            width: parent.width
            implicitHeight: mode.implicitHeight
            StateText {
                id: mode
                text: sheet.model.header
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                font.letterSpacing: 0.6
                color: Theme.muted
            }
            StateText {
                anchors.right: parent.right
                visible: text !== ""
                text: sheet.model.counter
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
        }
        Rectangle {
            id: bar
            width: parent.width
            height: 4
            radius: 2
            color: Theme.stroke
            Accessible.role: Accessible.ProgressBar
            Accessible.name: sheet.model.counter
            Rectangle {
                width: bar.width * sheet.model.progress
                height: bar.height
                radius: 2
                color: Theme.accent
            }
        }
        Text {
            id: title
            width: parent.width
            text: sheet.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.serifFamily
            font.pixelSize: 30
            font.weight: Font.Medium
            color: Theme.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Callout {
            id: explanation
            visible: text !== ""
            text: sheet.model.explanation
        }
        Flickable {
            id: scroller
            width: parent.width
            height: Math.max(0, sheet.height - sheet.frameHeight)
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // A step taller than the sheet (a short window, a failure line more) shows that it scrolls,
            // rather than a line cut at the bottom edge that looks like the end.
            Basic.ScrollBar.vertical: Basic.ScrollBar {
                policy: Basic.ScrollBar.AlwaysOn
                visible: scroller.contentHeight > scroller.height + 1
                // The style's handle takes the palette's mid tone, which this theme's canvas matches.
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    color: Theme.muted
                }
            }
            Item {
                id: content
                // Room for the scroll bar, so that it never lies over the step's words.
                width: scroller.width - 12
                implicitHeight: [welcomeStep, permissionsStep, modelStep, readyStep][sheet.model.step].implicitHeight
                Column {
                    id: welcomeStep
                    width: content.width
                    visible: sheet.model.step === 0
                    Accessible.role: Accessible.Pane
                    Accessible.name: sheet.model.title
                    spacing: 18
                    Body { text: sheet.texts.welcome }
                    SymbolLine { symbol: "lock.fill"; text: sheet.texts.welcomeLocal }
                    SymbolLine { symbol: "sparkles"; text: sheet.texts.welcomeSummaries }
                    Callout { text: sheet.texts.welcomeNote }
                }

                Column {
                    id: permissionsStep
                    width: content.width
                    visible: sheet.model.step === 1
                    Accessible.role: Accessible.Pane
                    Accessible.name: sheet.model.title
                    spacing: 18
                    PermissionLine {
                        title: sheet.texts.microphone
                        detail: sheet.texts.microphoneDetail
                        granted: sheet.permissions.microphone
                    }
                    // Nothing here grants the microphone on request: the row says at once what keeps it, as
                    // Settings › Permissions does.
                    Caption {
                        visible: text !== ""
                        text: sheet.permissions.microphoneStatus
                        color: Theme.warningText
                    }
                    QuietButton {
                        visible: sheet.permissions.microphone
                        text: sheet.model.microphoneHelp
                        onClicked: {
                            sheet.asking(PermissionsModel.Microphone)
                            sheet.permissions.openSettings(PermissionsModel.Microphone)
                        }
                    }
                    // Nothing to allow for the keyboard here: the row says what keeps it unheard.
                    PermissionLine {
                        title: sheet.texts.accessibility
                        detail: sheet.texts.accessibilityDetail
                        granted: sheet.permissions.accessibility
                    }
                    Caption {
                        visible: text !== ""
                        text: sheet.permissions.accessibilityStatus
                        color: Theme.warningText
                    }
                    Announcer {
                        text: sheet.hint !== "" && sheet.hintPane >= 0 && sheet.granted(sheet.hintPane) === sheet.hintGranted
                              ? sheet.hint : ""
                    }
                    StateText {
                        visible: sheet.hint !== "" && sheet.hintPane >= 0
                                 && sheet.granted(sheet.hintPane) === sheet.hintGranted
                        width: parent.width
                        text: sheet.hint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontCaption
                        color: sheet.hintGranted ? Theme.muted : Theme.warningText
                    }
                    Caption { text: sheet.model.permissionsNote }
                    // Where the desktop's own road to the key is off (GNOME's extension): switching it on.
                    QuietButton {
                        visible: text !== ""
                        text: sheet.model.keyAskLabel
                        Accessible.name: text
                        onClicked: sheet.model.askDesktop()
                    }
                }

                Column {
                    id: modelStep
                    width: content.width
                    visible: sheet.model.step === 2
                    Accessible.role: Accessible.Pane
                    Accessible.name: sheet.model.title
                    spacing: 18
                    Body { text: sheet.model.modelIntro }
                    // What "Automatic" covers, and the locale's own of its two languages in one press.
                    Row {
                        width: modelStep.width
                        spacing: 10
                        Caption {
                            width: parent.width - (offer.visible ? offer.width + parent.spacing : 0)
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.model.languageNote
                        }
                        QuietButton {
                            id: offer
                            visible: sheet.model.languageOffer !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.model.languageOffer
                            onClicked: sheet.model.useLocaleLanguage()
                        }
                    }
                    MiravoPicker {
                        id: picker
                        width: Math.min(modelStep.width, 420)
                        enabled: sheet.model.pickerEnabled
                        Accessible.name: sheet.texts.modelPicker + ": " + picker.title
                        choices: sheet.choices.map(choice => choice.id)
                        selection: sheet.model.chosen
                        label: id => sheet.choiceTitle(id)
                        title: sheet.choiceTitle(sheet.model.chosen)
                        onPicked: choice => { sheet.model.chosen = choice }
                    }
                    ParakeetProgressBar {
                        visible: sheet.model.modelStatus === "parakeetDownload"
                        width: Math.min(modelStep.width, 420)
                        stage: sheet.model.parakeetStage
                        fraction: sheet.model.parakeetFraction
                    }
                    Row {
                        visible: sheet.model.modelStatus === "loading"
                        spacing: 8
                        TurningStar { size: 13; anchors.verticalCenter: parent.verticalCenter }
                        StateText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.texts.loadingModel
                            font.pixelSize: 12
                            color: Theme.ink
                        }
                    }
                    Announcer { text: sheet.model.modelStatus === "loaded" ? sheet.texts.modelLoaded : "" }
                    Announcer { text: sheet.model.downloadError }
                    Announcer { text: sheet.model.loadError }
                    Announcer { text: sheet.model.links ? sheet.model.links.failure : "" }
                    Row {
                        visible: sheet.model.modelStatus === "loaded"
                        spacing: 6
                        Accessible.role: Accessible.StaticText
                        Accessible.name: sheet.texts.modelLoaded
                        Symbol { name: "checkmark.circle.fill"; size: 16; color: Theme.success; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.texts.modelLoaded
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.success
                        }
                    }
                    Column {
                        visible: sheet.model.modelStatus === "downloading"
                        width: Math.min(modelStep.width, 420)
                        spacing: 8
                        Rectangle {
                            id: track
                            width: parent.width
                            height: 4
                            radius: 2
                            color: Theme.stroke
                            Accessible.role: Accessible.ProgressBar
                            Accessible.name: sheet.model.downloadText
                            Rectangle {
                                height: track.height
                                radius: 2
                                color: Theme.accent
                                // An unknown size shows a third of the bar, going nowhere.
                                width: track.width * (sheet.model.downloadFraction < 0 ? 0.33 : sheet.model.downloadFraction)
                            }
                        }
                        Caption { text: sheet.model.downloadText }
                        QuietButton {
                            visible: sheet.model.canCancelDownload
                            text: sheet.texts.cancelDownload
                            onClicked: sheet.model.cancelDownload()
                        }
                    }
                    QuietButton {
                        id: useModel
                        visible: sheet.model.modelStatus === "button"
                        prominent: true
                        text: sheet.model.modelButtonTitle
                        onClicked: {
                            sheet.modelAskedByKeyboard = useModel.visualFocus
                            sheet.model.useModel()
                        }
                    }
                    Caption {
                        visible: text !== ""
                        text: sheet.model.parakeetNote
                    }
                    Caption {
                        visible: text !== ""
                        text: sheet.model.downloadError
                        color: Theme.warningText
                    }
                    Caption {
                        visible: text !== ""
                        text: sheet.model.loadError
                        color: Theme.warningText
                    }
                    Caption {
                        visible: text !== ""
                        text: sheet.model.modelsFolderNote
                    }
                    Row {
                        visible: sheet.model.modelsFolderNote !== ""
                        spacing: 8
                        QuietButton {
                            text: sheet.texts.openModelsFolder
                            onClicked: sheet.model.openModelsFolder()
                        }
                        // Works where no file manager opens the folder.
                        QuietButton {
                            text: sheet.model.copiedFolder === "models" ? sheet.texts.pathCopied : sheet.texts.copyPath
                            onClicked: sheet.model.copyModelsFolder()
                        }
                    }
                    // What the desktop could not open for that button.
                    Caption {
                        visible: text !== ""
                        text: sheet.model.links ? sheet.model.links.failure : ""
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        color: Theme.warningText
                    }
                    Caption { text: sheet.texts.modelNote }
                }

                Column {
                    id: readyStep
                    width: content.width
                    visible: sheet.model.step === 3
                    Accessible.role: Accessible.Pane
                    Accessible.name: sheet.model.title
                    spacing: 18
                    SymbolLine { symbol: "keyboard"; text: sheet.model.keyLine }
                    Body { text: sheet.model.readyShortcut }
                    Rectangle {
                        id: summaries
                        width: readyStep.width
                        implicitHeight: summaryColumn.implicitHeight + 28
                        radius: 12
                        color: Theme.lavender
                        Column {
                            id: summaryColumn
                            x: 14
                            y: 14
                            width: summaries.width - 28
                            spacing: 8
                            Row {
                                spacing: 6
                                StateText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: sheet.texts.summariesTitle
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: Theme.ink
                                }
                                StateText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: sheet.texts.optional
                                    font.pixelSize: Theme.fontCaption
                                    color: Theme.muted
                                }
                            }
                            Callout { width: summaryColumn.width; text: sheet.texts.summariesDetail }
                            QuietButton {
                                text: sheet.texts.setUpSummaries
                                onClicked: sheet.model.setUpSummaries()
                            }
                        }
                    }
                    Caption {
                        visible: sheet.model.showsSpeakerModelNote
                        text: sheet.model.speakerModelNote
                    }
                    Row {
                        visible: sheet.model.showsSpeakerModelNote
                        spacing: 8
                        QuietButton {
                            text: sheet.texts.openFolder
                            onClicked: sheet.model.openSpeakerModelsFolder()
                        }
                        QuietButton {
                            text: sheet.model.copiedFolder === "speakers" ? sheet.texts.pathCopied
                                                                          : sheet.texts.copyPath
                            onClicked: sheet.model.copySpeakerModelsFolder()
                        }
                    }
                    // What the desktop could not open for that button.
                    Caption {
                        visible: text !== ""
                        text: sheet.model.links ? sheet.model.links.failure : ""
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        color: Theme.warningText
                    }
                }
            }
        }
        Rectangle { id: divider; width: parent.width; height: 1; color: Theme.separator }
        Item {
            id: navigation
            width: parent.width
            implicitHeight: forward.implicitHeight
            PlainButton {
                visible: sheet.model.showsLater
                enabled: sheet.model.laterEnabled
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: sheet.texts.later
                onClicked: sheet.model.later()
                Text {
                    text: sheet.texts.later
                    padding: 6
                    font.pixelSize: 12
                    color: Theme.muted
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                QuietButton {
                    visible: sheet.model.showsBack
                    enabled: sheet.model.backEnabled
                    text: sheet.texts.back
                    onClicked: sheet.model.back()
                }
                QuietButton {
                    id: forward
                    prominent: true
                    enabled: sheet.model.forwardEnabled
                    unavailableReason: sheet.model.forwardUnavailable
                    text: sheet.model.forwardTitle
                    onClicked: sheet.model.forward()
                }
            }
        }
    }
}
