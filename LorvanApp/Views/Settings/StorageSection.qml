import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The bucket backup's settings: the switch, the bucket's address, the two keys and the connection test,
// the recordings and how long they stay here, and the last pass with "Sync now".
Column {
    id: section
    required property StorageSettingsModel model
    readonly property var texts: model.texts
    readonly property var choices: model.retentionChoices

    spacing: 18
    // The pane is built each time Storage shows: the keys are read anew then, so a key saved elsewhere
    // shows.
    Component.onCompleted: model.loadKeys()

    component Caption: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.muted
    }
    // An outcome a reader hears when it changes (the keys' save, the connection test).
    component Status: StateText {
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
    // A titled field; the title names it for screen readers too.
    component Labeled: Column {
        id: labeled
        property string title
        property bool secret: false
        property alias text: input.text
        property alias placeholder: input.placeholderText
        signal edited(string text)
        spacing: 4
        Text {
            text: labeled.title
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.muted
        }
        MiravoField {
            id: input
            width: labeled.width
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            echoMode: labeled.secret ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            Accessible.name: labeled.title
            onTextEdited: labeled.edited(text)
        }
    }

    function retentionTitle(id) {
        const found = section.choices.find(choice => choice.id === id)
        return found ? found.title : section.model.retentionTitle
    }

    SettingsSwitch {
        width: section.width
        label: section.texts.backup
        detail: section.texts.backupCaption
        checked: section.model.enabled
        onToggled: checked => { section.model.enabled = checked }
    }
    Column {
        width: section.width
        spacing: 10
        Labeled {
            width: parent.width
            title: section.texts.endpoint
            placeholder: section.texts.endpointPrompt
            text: section.model.endpoint
            onEdited: text => { section.model.endpoint = text }
        }
        Row {
            width: parent.width
            spacing: 10
            Labeled {
                width: (parent.width - 10) / 2
                title: section.texts.region
                placeholder: section.texts.regionPrompt
                text: section.model.region
                onEdited: text => { section.model.region = text }
            }
            Labeled {
                width: (parent.width - 10) / 2
                title: section.texts.bucket
                placeholder: section.texts.bucketPrompt
                text: section.model.bucket
                onEdited: text => { section.model.bucket = text }
            }
        }
        Labeled {
            width: parent.width
            title: section.texts.folder
            placeholder: section.texts.folderPrompt
            text: section.model.folder
            onEdited: text => { section.model.folder = text }
        }
        SettingsSwitch {
            width: parent.width
            label: section.texts.pathStyle
            detail: section.texts.pathStyleCaption
            checked: section.model.pathStyle
            onToggled: checked => { section.model.pathStyle = checked }
        }
        Caption {
            visible: section.model.problem !== ""
            text: section.model.problem
            color: Theme.warningText
        }
    }
    Divider {}
    Column {
        width: section.width
        spacing: 10
        Row {
            width: parent.width
            spacing: 10
            Labeled {
                width: (parent.width - 10) / 2
                title: section.texts.accessKey
                placeholder: section.texts.accessKeyPrompt
                text: section.model.accessKey
                onEdited: text => { section.model.accessKey = text }
            }
            Labeled {
                id: secretField
                width: (parent.width - 10) / 2
                title: section.texts.secretKey
                placeholder: section.model.secretPlaceholder
                text: section.model.secret
                secret: true
                onEdited: text => { section.model.secret = text }
            }
        }
        Row {
            spacing: 12
            QuietButton {
                text: section.texts.saveKeys
                enabled: section.model.canSaveKeys
                onClicked: section.model.saveKeys()
            }
            QuietButton {
                text: section.model.testing ? section.texts.testing : section.texts.test
                enabled: section.model.canTest
                onClicked: section.model.test()
            }
        }
        Status {
            visible: section.model.keyStatus !== ""
            text: section.model.keyStatus
            color: section.model.keyStatusFailed ? Theme.warningText : Theme.muted
        }
        Row {
            visible: section.model.testResult !== ""
            width: parent.width
            spacing: 6
            Symbol {
                id: outcome
                y: 1
                name: section.model.testSucceeded ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                size: 12
                color: section.model.testSucceeded ? Theme.success : Theme.warningText
            }
            Status {
                width: parent.width - outcome.width - 6
                text: section.model.testResult
                color: section.model.testSucceeded ? Theme.success : Theme.warningText
            }
        }
        Caption { text: section.texts.keysCaption }
    }
    Divider {}
    SettingsSwitch {
        width: section.width
        label: section.texts.recordings
        detail: section.texts.recordingsCaption
        checked: section.model.uploadsRecordings
        onToggled: checked => { section.model.uploadsRecordings = checked }
    }
    SettingsRow {
        width: section.width
        title: section.texts.keep
        detail: section.model.retentionDetail
        enabled: section.model.uploadsRecordings
        opacity: enabled ? 1 : 0.45
        MiravoPicker {
            width: 150
            enabled: section.model.uploadsRecordings
            title: section.model.retentionTitle
            choices: section.choices.map(choice => choice.id)
            selection: section.model.retentionDays
            label: id => section.retentionTitle(id)
            Accessible.name: section.texts.keep
            Accessible.description: section.model.retentionTitle
            onPicked: choice => { section.model.retentionDays = choice }
        }
    }
    Row {
        visible: section.model.enabled
        width: section.width
        spacing: 10
        Row {
            id: syncState
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - syncButton.width - 10
            spacing: 6
            TurningStar {
                visible: section.model.syncing
                anchors.verticalCenter: parent.verticalCenter
                size: 9
            }
            StateText {
                width: parent.width - 15
                anchors.verticalCenter: parent.verticalCenter
                text: section.model.syncing ? section.texts.syncing : section.model.summary
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
        }
        QuietButton {
            id: syncButton
            text: section.texts.syncNow
            enabled: section.model.canSyncNow
            onClicked: section.model.syncNow()
        }
    }
}
