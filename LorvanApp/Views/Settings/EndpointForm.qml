import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The form of an endpoint under its row: every field writes its setting as it is typed or chosen;
// only the token waits for "Save". A text endpoint's form also picks the service and the request
// format, lists the endpoint's models and tests it; a transcription endpoint's has the name, URL,
// model and token alone.
Rectangle {
    id: form
    required property EndpointEditor editor
    required property ModelsPaneModel models
    readonly property bool textEndpoint: fields.kind === "text"
    // The lines a transcription endpoint leaves out read these.
    readonly property var texts: Object.assign({ service: "", chooseModel: "", refresh: "", requestFormat: "",
                                                 whereToken: "", keyringNote: "", testConnection: "",
                                                 formNote: "" }, editor.texts)
    readonly property var fields: Object.assign({ presetID: "", presetTitle: "", presetNote: "", presetChoices: [],
                                                  modelChoices: [], listing: false, listStatus: "",
                                                  listOrange: false, canRefresh: false, warning: "",
                                                  formatRaw: "", formatTitle: "", formatNote: "",
                                                  formatChoices: [], tokenURL: "", testing: false, canTest: false,
                                                  testMessage: "", testOK: false, name: "", url: "", model: "",
                                                  problem: "", tokenStatus: "" }, editor.endpointForm)

    // Gives the first field the keyboard's focus, with its ring.
    function takeFocus() {
        nameField.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitHeight: body.implicitHeight + 28
    radius: 10
    color: Theme.canvas

    component Caption: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.muted
    }
    // A label on the left, its control on the right.
    component LabelRow: Row {
        id: labelRow
        property string label
        property int labelWidth: 110
        default property alias content: slot.data
        width: parent ? parent.width : implicitWidth
        spacing: 10
        Text {
            width: labelRow.labelWidth
            anchors.verticalCenter: parent.verticalCenter
            text: labelRow.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.ink
        }
        Row {
            id: slot
            anchors.verticalCenter: parent.verticalCenter
            width: labelRow.width - labelRow.labelWidth - 10
            spacing: 6
        }
    }
    component WarningLine: Row {
        id: warningLine
        property string label
        width: parent ? parent.width : implicitWidth
        spacing: 5
        Accessible.role: Accessible.StaticText
        Accessible.name: label
        Symbol {
            name: "exclamationmark.circle"
            color: Theme.warningText
            size: 11
        }
        Text {
            width: warningLine.width - 16
            text: warningLine.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.warningText
        }
    }
    component Link: PlainButton {
        id: link
        property string title
        Accessible.name: title
        Text {
            padding: 2
            text: link.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            font.underline: true
            color: link.enabled ? Theme.accent : Theme.muted
        }
    }

    Column {
        id: body
        x: 14
        y: 14
        width: form.width - 28
        spacing: 8

        LabelRow {
            label: form.texts.name
            MiravoField {
                id: nameField
                width: parent.width
                text: form.fields.name
                placeholderText: form.texts.namePlaceholder
                Accessible.name: form.texts.name
                onTextEdited: form.editor.setEndpointName(text)
            }
        }
        LabelRow {
            visible: form.textEndpoint
            label: form.texts.service
            MiravoPicker {
                title: form.fields.presetTitle
                Accessible.name: form.texts.service
                Accessible.description: form.fields.presetTitle
                choices: form.fields.presetChoices.map(p => p.id)
                selection: form.fields.presetID
                label: id => (form.fields.presetChoices.find(p => p.id === id) ?? { title: id }).title
                onPicked: choice => form.editor.choosePreset(choice)
            }
        }
        Caption {
            visible: form.textEndpoint
            text: form.fields.presetNote
        }
        LabelRow {
            label: form.texts.endpoint
            MiravoField {
                width: parent.width
                text: form.fields.url
                placeholderText: form.texts.urlPlaceholder
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                Accessible.name: form.texts.endpoint
                onTextEdited: form.editor.setEndpointURL(text)
            }
        }
        LabelRow {
            label: form.texts.model
            MiravoField {
                width: parent.width - (modelMenuButton.visible ? modelMenuButton.width + 6 : 0)
                text: form.fields.model
                placeholderText: form.texts.typePlaceholder
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                Accessible.name: form.texts.model
                onTextEdited: form.editor.setEndpointModel(text)
            }
            PlainButton {
                id: modelMenuButton
                visible: form.fields.modelChoices.length > 0
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: form.texts.chooseModel
                onClicked: modelMenu.openAt(0, height + 4, -4)
                Item {
                    implicitWidth: 26
                    implicitHeight: 26
                    Symbol {
                        anchors.centerIn: parent
                        name: "chevron.up.chevron.down"
                        color: Theme.muted
                        size: 12
                    }
                    HoverTip {
                        visible: modelMenuButton.hovered
                        text: form.texts.chooseModel
                    }
                    ContextMenu {
                        id: modelMenu
                        entries: form.fields.modelChoices.map(m => ({ title: m, destructive: false,
                                                                      run: () => form.editor.setEndpointModel(m) }))
                    }
                }
            }
        }
        Row {
            id: listLine
            visible: form.textEndpoint
            width: parent.width
            spacing: 6
            TurningStar {
                visible: form.fields.listing
                anchors.verticalCenter: parent.verticalCenter
                size: 9
            }
            StateText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, listLine.width - refreshLink.width - 30)
                text: form.fields.listStatus
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: form.fields.listOrange ? Theme.warningText : Theme.muted
            }
            Link {
                id: refreshLink
                anchors.verticalCenter: parent.verticalCenter
                title: form.texts.refresh
                enabled: form.fields.canRefresh
                onClicked: form.editor.listModels()
            }
        }
        WarningLine {
            visible: form.fields.warning !== ""
            label: form.fields.warning
        }
        LabelRow {
            visible: form.textEndpoint
            label: form.texts.requestFormat
            MiravoPicker {
                title: form.fields.formatTitle
                Accessible.name: form.texts.requestFormat
                Accessible.description: form.fields.formatTitle
                choices: form.fields.formatChoices.map(f => f.id)
                selection: form.fields.formatRaw
                label: id => (form.fields.formatChoices.find(f => f.id === id) ?? { title: id }).title
                onPicked: choice => form.editor.setRequestFormat(choice)
            }
        }
        Caption {
            visible: form.textEndpoint
            text: form.fields.formatNote
        }
        LabelRow {
            label: form.texts.token
            MiravoField {
                width: parent.width - saveButton.width - 6
                text: form.editor.apiKey
                placeholderText: form.texts.tokenPlaceholder
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                Accessible.name: form.texts.token
                onTextEdited: form.editor.apiKey = text
            }
            QuietButton {
                id: saveButton
                anchors.verticalCenter: parent.verticalCenter
                text: form.texts.save
                Accessible.name: text
                onClicked: form.editor.saveToken()
            }
        }
        Link {
            visible: form.fields.tokenURL !== ""
            title: form.texts.whereToken
            onClicked: form.models.openLink(form.fields.tokenURL)
        }
        StateText {
            visible: form.fields.tokenStatus !== ""
            width: parent.width
            text: form.fields.tokenStatus
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: form.textEndpoint ? Theme.ink : Theme.warningText
        }
        Caption {
            visible: form.textEndpoint
            text: form.texts.keyringNote
        }
        WarningLine {
            visible: form.fields.problem !== ""
            label: form.fields.problem
        }
        Row {
            visible: form.textEndpoint
            width: parent.width
            spacing: 8
            QuietButton {
                id: testButton
                anchors.verticalCenter: parent.verticalCenter
                text: form.texts.testConnection
                Accessible.name: text
                enabled: form.fields.canTest
                opacity: enabled ? 1 : 0.5
                onClicked: form.editor.testConnection()
            }
            TurningStar {
                visible: form.fields.testing
                anchors.verticalCenter: parent.verticalCenter
                size: 11
            }
            Text {
                visible: form.fields.testMessage !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - testButton.width - 30)
                text: form.fields.testMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: form.fields.testOK ? Theme.success : Theme.warningText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Caption {
            visible: !form.textEndpoint
            text: form.texts.formNote
        }
    }
}
