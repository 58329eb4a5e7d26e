import QtQuick
import Miravo.Design

// A window's content under its modal sheets: while one is open the content is drawn as it was, but
// hidden, so a screen reader neither reads nor presses what the pointer and the keys cannot reach.
Item {
    id: backdrop
    default property alias content: holder.data

    ModalSheetWatch {
        id: watch
        item: backdrop
    }
    Item {
        id: holder
        anchors.fill: parent
        visible: !watch.open
    }
    ShaderEffectSource {
        anchors.fill: parent
        visible: watch.open
        sourceItem: watch.open ? holder : null
        live: true
    }
}
