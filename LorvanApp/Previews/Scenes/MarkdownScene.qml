import QtQuick
import Miravo.Design
import Miravo.Views

// A Markdown note in the document or the compact style, with meeting cards, one of them lit.
Rectangle {
    id: scene
    property string markdown
    property var noteTitles: ({})
    property bool documentStyle: true
    property bool noteCards: true
    // Draws the cards as under the pointer.
    property bool lit: false

    implicitWidth: 560
    implicitHeight: view.implicitHeight + 56
    color: Theme.canvas

    MarkdownView {
        id: view
        x: 28
        y: 28
        width: parent.width - 56
        markdown: scene.markdown
        noteTitles: scene.noteTitles
        documentStyle: scene.documentStyle
        noteCards: scene.noteCards
        PreviewEnvironment.hover: scene.lit ? true : undefined
    }
}
