import QtQuick
import QtQuick.Templates as T

// The application's choice field: shows the current choice and, when clicked, opens a menu of all
// choices with a check mark at the current one, placed so the checked item lies over the field (with
// no current choice, the menu's top-left corner is at the field's). The menu is at least as wide as
// the field; choosing an item writes `selection` and announces it, dismissing writes nothing.
// A reader hears a combo box and its choice; with the menu closed the arrow keys choose the choice
// before or after, Space and Return open the menu with the focus on the checked item.
T.ComboBox {
    id: picker
    property string title
    property var choices: []
    property var selection
    property var label: choice => String(choice)
    property string unavailableReason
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
        menu.close()
    }
    function openMenu() {
        if (picker.enabled && !menu.visible)
            menu.open()
    }

    padding: 0
    hoverEnabled: true
    focusPolicy: picker.enabled ? Qt.StrongFocus : Qt.NoFocus
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    // The templates' own list stays empty: the menu below lists the choices. What they would show and
    // say is the field's name, which they would otherwise put in its place as a reader connects.
    displayText: picker.Accessible.name
    // The arrow keys on the closed field choose the choice before or after, Home and End the first and last.
    function chooseAt(index: int) {
        if (!picker.enabled || index < 0 || index >= picker.choices.length || index === picker.checkedIndex)
            return
        picker.choose(picker.choices[index])
        arrowed.text = picker.label(picker.choices[index])
    }
    // A choice made with the arrows is said: readers say nothing of a focused combo box's new name.
    Announcer {
        id: arrowed
    }
    onActiveFocusChanged: if (!picker.activeFocus) arrowed.text = ""
    Keys.onUpPressed: picker.chooseAt(picker.checkedIndex < 0 ? 0 : picker.checkedIndex - 1)
    Keys.onDownPressed: picker.chooseAt(picker.checkedIndex + 1)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Home)
            picker.chooseAt(0)
        else if (event.key === Qt.Key_End)
            picker.chooseAt(picker.choices.length - 1)
        else
            return
        event.accepted = true
    }
    background: null
    indicator: null
    Accessible.name: picker.title
    // The templates open their own list on Space; Return and a reader's press open the menu too.
    Keys.onReturnPressed: event => {
        if (!event.isAutoRepeat)
            picker.openMenu()
    }
    Keys.onEnterPressed: event => {
        if (!event.isAutoRepeat)
            picker.openMenu()
    }
    Accessible.onPressAction: picker.openMenu()
    Binding {
        target: picker.Accessible
        property: "description"
        when: !picker.enabled
        value: picker.unavailableReason !== "" ? "Unavailable: " + picker.unavailableReason : "Unavailable"
    }

    contentItem: ButtonSurface {
        pressed: picker.pressed
        hovered: picker.hovered
        outlined: true
        contentItem: PickerField { title: picker.title }
    }
    FocusRing {
        target: picker
        shown: picker.visualFocus
    }

    popup: picker.menu
    readonly property T.Popup menu: T.Popup {
        id: menu
        x: 0
        width: Math.max(picker.width, implicitContentWidth + leftPadding + rightPadding)
        // The templates give a popup no height of their own: the card would be drawn as nothing,
        // the entries over whatever lies under them.
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        padding: 4
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onAboutToShow: {
            // The popup's own item is a dialog to readers, named by its title: the field's name.
            const frame = menu.contentItem ? menu.contentItem.parent as T.Page : null
            if (frame)
                frame.title = picker.Accessible.name
            menuLoader.active = true
            menu.y = picker.checkedIndex >= 0 ? -(menu.topPadding + picker.checkedIndex * picker.itemHeight) : 0
        }
        // The checked item takes the focus, as in a menu of choices: a reader hears it, checked.
        onOpened: {
            const children = menuLoader.item ? menuLoader.item.children : []
            const entries = []
            for (let i = 0; i < children.length; ++i)
                if (children[i] instanceof PickerMenuItem)
                    entries.push(children[i])
            const entry = entries[Math.max(0, picker.checkedIndex)]
            if (entry)
                entry.forceActiveFocus(Qt.TabFocusReason)
        }
        FocusReturn {
            popup: menu
            owner: picker
        }
        background: SoftCard {
            radius: 8
            fill: Theme.surface
            lifted: true
        }
        // The entries are made when first opened: a window of several pickers (the language's with a
        // hundred choices) opens without building menus nobody looked at.
        contentItem: menuLoader
    }
    readonly property Loader menuLoader: Loader {
        id: menuLoader
        objectName: "pickerMenu"
        active: false
        // The menu is this file's component, made inside the picker: reaching the picker is safe.
        // qmllint disable unqualified
        sourceComponent: Column {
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
    // qmllint enable unqualified
}
