import QtQuick

// Keeps a page's content in a column at most `maxWidth` wide, centred in a wider parent, so lines of
// text do not run the full window width; in a narrower parent the column takes the whole width.
Item {
    id: root
    default property Item content
    property real maxWidth: 720

    implicitWidth: content ? Math.min(content.implicitWidth, maxWidth) : 0
    implicitHeight: content ? content.implicitHeight : 0

    onContentChanged: {
        if (!content)
            return
        content.parent = root
        content.width = Qt.binding(() => Math.min(root.maxWidth, root.width))
        content.x = Qt.binding(() => (root.width - content.width) / 2)
        content.height = Qt.binding(() => root.height)
    }
}
