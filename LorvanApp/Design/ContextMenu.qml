import QtQuick
import QtQuick.Templates as T

// A pop-up menu in the application's look (right-click menus, the help button's menu). Each entry is
// {title, destructive, run}, or {divider: true}; a destructive entry reads in the danger colour.
// Choosing an entry closes the menu, then runs it.
T.Popup {
    id: menu
    property var entries: []

    function openAt(px, py) {
        menu.x = px
        menu.y = py
        menu.open()
    }

    width: Math.max(140, implicitContentWidth + leftPadding + rightPadding)
    padding: 4
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // Opened from the keyboard or the pointer, the first entry takes the focus, so the arrow keys,
    // Tab, Space and Return work at once.
    onOpened: {
        const entries = menu.contentItem.children
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i]
            if (entry.takeFocus && !entry.divider) {
                entry.takeFocus()
                break
            }
        }
    }
    background: SoftCard {
        radius: 8
        fill: Theme.surface
        lifted: true
    }
    contentItem: Column {
        Repeater {
            // Each entry carries the menu: delegates see only what their model gives them.
            model: menu.entries.map(entry => ({ entry: entry, menu: menu }))
            MenuEntry {
                required property var modelData
                width: parent ? parent.width : implicitWidth
                title: modelData.entry.title ?? ""
                destructive: modelData.entry.destructive === true
                divider: modelData.entry.divider === true
                onChosen: {
                    modelData.menu.close()
                    modelData.entry.run()
                }
            }
        }
    }
}
