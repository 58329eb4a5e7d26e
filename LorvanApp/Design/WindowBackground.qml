import QtQuick
import QtQuick.Window

// Placed in a workspace window's root view: gives the window the canvas colour, following the
// appearance. (The macOS title-bar and space behaviours have no X11 counterpart; the window manager
// draws its own title bar.)
Item {
    visible: false
    Binding {
        target: Window.window
        when: Window.window !== null
        property: "color"
        value: Theme.canvas
    }
}
