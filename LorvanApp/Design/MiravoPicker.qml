import QtQuick
import QtQuick.Templates as T

// The application's choice field: shows the current choice and, when clicked, opens a menu of all
// choices with a check mark at the current one, placed so the checked item lies over the field (with
// no current choice, the menu's top-left corner is at the field's). The menu is at least as wide as
// the field; choosing an item writes `selection` and announces it, dismissing writes nothing.
ButtonBase {
    id: picker
    property string title
    property var choices: []
    property var selection
    property var label: choice => String(choice)
    signal picked(var choice)

    // Several equal choices all carry the check mark; the last one is placed over the field.
    readonly property int checkedIndex: {
        let last = -1
        for (let i = 0; i < choices.length; ++i)
            if (choices[i] === selection)
                last = i
        return last
    }
    readonly property real itemHeight: 24

    function choose(choice) {
        picker.selection = choice
        picker.picked(choice)
        picker.chosen()
    }
    // Tells the menu, once made, to close.
    signal chosen()

    Accessible.name: picker.title

    // The menu is made when first opened: a window of several pickers (the language's with a hundred
    // choices) opens without building menus nobody looked at. Once made it opens again on each click.
    onClicked: menuLoader.active = true

    contentItem: ButtonSurface {
        pressed: picker.pressed
        hovered: picker.hovered
        outlined: true
        contentItem: PickerField { title: picker.title }
    }

    Loader {
        id: menuLoader
        objectName: "pickerMenu"
        active: false
        // The menu is this file's component, made inside the picker: reaching the picker is safe.
        // qmllint disable unqualified
        sourceComponent: Item {
            id: holder
            function openOver() {
                menu.y = picker.checkedIndex >= 0 ? -(menu.topPadding + picker.checkedIndex * picker.itemHeight) : 0
                menu.open()
            }
            // The click that made the menu opens it here, every later click through the connection.
            Component.onCompleted: holder.openOver()
            Connections {
                target: picker
                function onClicked() {
                    holder.openOver()
                }
                function onChosen() {
                    menu.close()
                }
            }
            T.Popup {
                id: menu
                x: 0
                width: Math.max(picker.width, implicitContentWidth + leftPadding + rightPadding)
                // The templates give a popup no height of their own: the card would be drawn as nothing,
                // the entries over whatever lies under them.
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                padding: 4
                focus: true
                closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
                FocusReturn {
                    popup: menu
                    owner: picker
                }
                background: SoftCard {
                    radius: 8
                    fill: Theme.surface
                    lifted: true
                }
                contentItem: Column {
                    Repeater {
                        // Each entry carries the picker: delegates see only what their model gives them.
                        model: picker.choices.map(choice => ({ choice: choice, picker: picker }))
                        PickerMenuItem {
                            required property var modelData
                            width: parent ? parent.width : implicitWidth
                            title: modelData.picker.label(modelData.choice)
                            current: modelData.choice === modelData.picker.selection
                            onClicked: modelData.picker.choose(modelData.choice)
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
    }
}
