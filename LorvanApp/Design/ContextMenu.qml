import QtQuick
import QtQuick.Templates as T

// A pop-up menu in the application's look (right-click menus, the help button's menu). Each entry is
// {title, destructive, run}, or {divider: true}; a destructive entry reads in the danger colour.
// Choosing an entry closes the menu, then runs it. The menu stays inside its window: opened below a
// button, it goes above the button when there is no room below, and a menu taller than the window
// scrolls.
T.Popup {
    id: menu
    property var entries: []

    // `bottom`, when given, is where the menu's lower edge goes instead when it does not fit below `py`
    // (the top of the button it opens from, less the gap).
    function openAt(px, py, bottom) {
        menu.x = px
        menu.y = py
        const window = menu.parent ? menu.parent.Window : null
        if (bottom !== undefined && window && window.height > 0) {
            const below = menu.parent.mapToItem(null, 0, py).y + menu.implicitHeight
            const above = menu.parent.mapToItem(null, 0, bottom).y - menu.implicitHeight
            if (below > window.height - menu.margins && above >= menu.margins)
                menu.y = bottom - menu.implicitHeight
        }
        menu.open()
    }

    width: Math.max(140, implicitContentWidth + leftPadding + rightPadding)
    // The templates give a popup no height of their own; the window may make it shorter.
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    margins: 8
    padding: 4
    // The rest of the gap is inside the scrolled column, where the focus ring of an end entry shows whole.
    topPadding: 2
    bottomPadding: 2
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    FocusReturn {
        popup: menu
    }
    // Opened from the keyboard or the pointer, the first entry takes the focus, so the arrow keys,
    // Tab, Space and Return work at once.
    onOpened: {
        scroller.contentY = 0
        const entries = column.children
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
    // Built at once rather than deferred: the entries and the column reach it by its id.
    // qmllint disable deferred-property-id
    contentItem: Flickable {
        id: scroller
        // Brings the entry that took the keyboard's focus into view.
        function reveal(entry) {
            const top = entry.y - column.topPadding
            const bottom = entry.y + entry.height + column.bottomPadding
            if (top < contentY)
                contentY = top
            else if (bottom > contentY + height)
                contentY = bottom - height
        }
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < column.children.length; ++i)
                widest = Math.max(widest, column.children[i].implicitWidth)
            return widest
        }
        implicitHeight: column.implicitHeight
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: scroller.width
            topPadding: 2
            bottomPadding: 2
            Repeater {
                // Each entry carries the menu: delegates see only what their model gives them.
                model: menu.entries.map(entry => ({ entry: entry, menu: menu, scroller: scroller }))
                MenuEntry {
                    required property var modelData
                    width: parent ? parent.width : implicitWidth
                    title: modelData.entry.title ?? ""
                    destructive: modelData.entry.destructive === true
                    divider: modelData.entry.divider === true
                    onFocusedChanged: if (focused) modelData.scroller.reveal(this)
                    onChosen: {
                        modelData.menu.close()
                        modelData.entry.run()
                    }
                }
            }
        }
    }
}
