import QtQuick
import Miravo.Design

// A hover tip made the first time it is shown and kept after: a list of many rows, each with its own
// tips, would otherwise build them all before anyone points at one. It fills the item it explains.
DeferredPart {
    id: lazy
    property string text
    property alias shown: lazy.wanted

    anchors.fill: parent
    // The tip is this file's component, made inside it: reaching the loader is safe.
    // qmllint disable unqualified
    sourceComponent: Item {
        HoverTip {
            visible: lazy.shown
            text: lazy.text
        }
    }
    // qmllint enable unqualified
}
