import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The small form that names a new folder or renames one: the name field, the hint (or, after a
// clash, the orange message), Cancel and the confirming button.
Column {
    id: editor
    required property LibraryViewModel model
    readonly property var form: model.folderEditor
    readonly property var labels: model.labels
    readonly property bool blank: editor.model.blankName(field.text)
    signal closed

    function submit() {
        if (editor.blank)
            return
        if (editor.model.commitFolderName(field.text))
            editor.closed()
    }

    width: 280
    padding: 16
    spacing: 10
    Component.onCompleted: {
        field.text = editor.form.name ?? ""
        field.forceActiveFocus()
        field.selectAll()
    }

    Text {
        text: editor.form.title ?? ""
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.ink
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    MiravoField {
        id: field
        objectName: "folderName"
        width: editor.width - 32
        placeholderText: editor.labels.folderPlaceholder
        Accessible.name: editor.labels.folderPlaceholder
        onTextEdited: editor.model.folderNameEdited()
        onAccepted: editor.submit()
        Keys.onEscapePressed: {
            editor.model.closeFolderEditor()
            editor.closed()
        }
    }
    Text {
        width: editor.width - 32
        wrapMode: Text.Wrap
        font.pixelSize: 11
        text: editor.model.folderNameTaken ? editor.labels.folderTaken : editor.labels.folderHint
        color: editor.model.folderNameTaken ? Theme.warningText : Theme.muted
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 16
        spacing: 8
        QuietButton {
            text: editor.labels.cancel
            onClicked: {
                editor.model.closeFolderEditor()
                editor.closed()
            }
        }
        QuietButton {
            objectName: "folderConfirm"
            prominent: true
            enabled: !editor.blank
            opacity: enabled ? 1 : 0.45
            text: editor.form.action ?? ""
            onClicked: editor.submit()
        }
    }
}
