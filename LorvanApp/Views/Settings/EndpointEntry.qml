import QtQuick
import Miravo.Design
import Miravo.ViewModels

// One saved endpoint of a chooser: its selectable row with "Configure"/"Done" and the trash, the
// information panel of a row that has one, and the endpoint's form under the row while it is open.
Column {
    id: endpointEntry
    required property var row
    required property EndpointEditor editor
    required property ModelsPaneModel models
    property string description
    readonly property var texts: editor.texts
    signal chosen
    signal configure
    signal remove

    // The open form's first field takes the focus: a form opened from a menu or by keyboard would
    // otherwise leave the focus where the next Tab starts over.
    function focusForm() {
        const form = formLoader.item as EndpointForm
        if (form)
            form.takeFocus()
    }

    spacing: 8

    TextChoice {
        id: choice
        width: parent.width
        entry: endpointEntry.row
        description: endpointEntry.description
        onChosen: endpointEntry.chosen()
        below: ModelInformation {
            visible: (endpointEntry.row.strengths ?? []).length > 0
            width: choice.width - 60
            models: endpointEntry.models
            // A text endpoint's row has no panel to show.
            entry: Object.assign({ note: "", strengths: [], weaknesses: [], infoURL: "" }, endpointEntry.row,
                                 { expanded: endpointEntry.models.expandedDetails === endpointEntry.row.id })
        }
        trailing: [
            PlainButton {
                id: configureButton
                readonly property string title: endpointEntry.row.configuring === true
                                                ? endpointEntry.texts.done
                                                : endpointEntry.texts.configure
                Accessible.name: title
                onClicked: {
                    const byKeyboard = configureButton.activeFocus
                        && (configureButton.focusReason === Qt.TabFocusReason
                            || configureButton.focusReason === Qt.BacktabFocusReason)
                    endpointEntry.configure()
                    if (byKeyboard)
                        endpointEntry.focusForm()
                }
                Text {
                    padding: 4
                    text: configureButton.title
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.Medium
                    color: Theme.accent
                }
            },
            PlainButton {
                id: removeButton
                Accessible.name: endpointEntry.texts.removeEndpoint
                onClicked: endpointEntry.remove()
                Item {
                    implicitWidth: 26
                    implicitHeight: 26
                    Symbol {
                        anchors.centerIn: parent
                        name: "trash"
                        color: Theme.muted
                        size: 14
                    }
                    HoverTip {
                        visible: removeButton.hovered
                        text: endpointEntry.texts.removeEndpoint
                    }
                }
            }
        ]
    }
    // Made only while open: a list of saved endpoints would otherwise build a whole form for each row.
    Loader {
        id: formLoader
        active: endpointEntry.row.configuring === true
        visible: active
        width: parent.width
        // The component reaches the entry by its id.
        // qmllint disable unqualified
        sourceComponent: EndpointForm {
            width: endpointEntry.width
            editor: endpointEntry.editor
            models: endpointEntry.models
        }
        // qmllint enable unqualified
    }
}
