import QtQuick

// The page tabs' highlight: 8-point corners, the hover colour under the pointer, the surface colour
// when selected.
HoverHighlight {
    radius: 8
    selectedColor: Theme.surface
}
