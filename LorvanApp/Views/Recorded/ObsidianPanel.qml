import QtQuick
import Miravo.Design
import Miravo.ViewModels

// "File in Obsidian": the vault prompt, or the customer, where the note goes, the transcript switch
// and the save with its outcome.
Rectangle {
    id: root
    required property ObsidianFilingPanel panel

    implicitWidth: 340
    implicitHeight: column.implicitHeight + 36
    radius: 12
    color: Theme.surface
    Accessible.role: Accessible.Dialog
    Accessible.name: "File in Obsidian"

    function customerEntries() {
        const out = []
        const names = root.panel.customers
        for (let i = 0; i < names.length; ++i) {
            const name = names[i]
            out.push({ title: name, run: () => root.panel.customer = name })
        }
        return out
    }

    // Puts the keyboard in the form, or on the folder button without a vault.
    function takeFocus() {
        if (root.panel.hasVault)
            customerField.forceActiveFocus()
        else
            chooseButton.forceActiveFocus()
    }

    Column {
        id: column
        x: 18
        y: 18
        width: 304
        spacing: 12

        Row {
            spacing: 10
            Rectangle {
                width: 34
                height: 34
                radius: 9
                color: Theme.lavender
                Symbol {
                    anchors.centerIn: parent
                    name: "tray.and.arrow.down"
                    size: 13
                    color: Theme.ink
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    text: "File in Obsidian"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                StateText {
                    text: "A copy of these notes, under the customer."
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
            }
        }

        // No vault folder yet.
        StateText {
            visible: !root.panel.hasVault
            width: parent.width
            text: "Choose the folder in your Obsidian vault that holds your customers. Notes are filed there as letter › customer › date and title."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
        PlainButton {
            id: chooseButton
            objectName: "chooseVault"
            visible: !root.panel.hasVault
            text: "Choose folder…"
            focusRadius: height / 2
            onClicked: root.panel.chooseFolder()
            MiravoPrimaryLabel { title: "Choose folder…" }
        }

        // The form.
        Row {
            visible: root.panel.hasVault
            width: parent.width
            spacing: 6
            MiravoField {
                id: customerField
                objectName: "customer"
                width: parent.width - (menuTile.visible ? menuTile.width + 6 : 0)
                anchors.verticalCenter: parent.verticalCenter
                fill: Theme.canvas
                symbol: "person.crop.square"
                placeholderText: "Customer"
                font.pixelSize: 12
                text: root.panel.customer
                Accessible.name: "Customer"
                onTextEdited: root.panel.customer = customerField.text
                onAccepted: root.panel.save()
            }
            PlainButton {
                id: menuTile
                objectName: "customersMenu"
                visible: root.panel.customers.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: "Customers already in the folder"
                onClicked: customersMenu.openAt(0, menuTile.height + 4)
                Rectangle {
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 8
                    color: Theme.canvas
                    border.width: 1
                    border.color: Theme.stroke
                    Symbol {
                        anchors.centerIn: parent
                        name: "chevron.up.chevron.down"
                        size: 10
                        weight: 1.25
                        color: Theme.muted
                    }
                    HoverTip {
                        visible: menuTile.hovered && !customersMenu.visible
                        text: "Customers already in the folder"
                    }
                    ContextMenu {
                        id: customersMenu
                        entries: root.customerEntries()
                    }
                }
            }
        }
        // The field follows a customer chosen from the menu or refilled on opening.
        Connections {
            target: root.panel
            function onChanged() {
                if (customerField.text !== root.panel.customer)
                    customerField.text = root.panel.customer
            }
        }

        Row {
            visible: root.panel.hasVault && root.panel.destination !== ""
            width: parent.width
            spacing: 5
            Symbol {
                name: "folder"
                size: 11
                color: Theme.muted
            }
            StateText {
                width: parent.width - 16
                text: root.panel.destination
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
        }

        Item {
            visible: root.panel.hasVault
            width: parent.width
            height: transcriptSwitch.implicitHeight
            SettingsSwitch {
                id: transcriptSwitch
                objectName: "includeTranscript"
                width: parent.width
                label: "Include the transcript"
                checked: root.panel.includeTranscript
                onToggled: checked => root.panel.includeTranscript = checked
            }
        }

        Row {
            visible: root.panel.hasVault && root.panel.noNotes
            width: parent.width
            spacing: 5
            Symbol {
                name: "exclamationmark.circle"
                size: 11
                color: Theme.warningText
            }
            StateText {
                width: parent.width - 16
                text: "This meeting has no notes yet, so the note holds only its details."
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.warningText
            }
        }

        StateText {
            visible: root.panel.hasVault && root.panel.problem !== ""
            width: parent.width
            text: root.panel.problem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.warningText
        }

        Item {
            visible: root.panel.hasVault
            width: parent.width
            height: saveButton.implicitHeight
            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                PlainButton {
                    id: saveButton
                    objectName: "saveNote"
                    text: root.panel.saveLabel
                    enabled: root.panel.canSave
                    focusRadius: height / 2
                    onClicked: root.panel.save()
                    MiravoPrimaryLabel { title: root.panel.saveLabel }
                }
                Row {
                    visible: root.panel.saved
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark"
                        size: 11
                        color: Theme.muted
                    }
                    StateText {
                        text: "Saved"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.muted
                    }
                }
            }
            PlainButton {
                objectName: "revealNote"
                visible: root.panel.saved
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Show in File Manager"
                onClicked: root.panel.reveal()
                MiravoQuietLabel { title: "Show in File Manager" }
            }
        }
    }
}
