import QtQuick
import QtQuick.Templates as T

// A borderless search field on a soft rounded fill, with the magnifying glass before it; `text`
// follows the model it is bound to, and each keystroke is reported through `edited`.
Rectangle {
    id: search
    property string text
    property string placeholder
    property int fontSize: 13
    property real spacing: 6
    property real horizontalPadding: 10
    property real verticalPadding: 7
    signal edited(string text)

    implicitWidth: 200
    implicitHeight: Math.max(glass.height, field.implicitHeight) + 2 * verticalPadding
    radius: 8
    color: Qt.rgba(Theme.hover.r, Theme.hover.g, Theme.hover.b, 0.8)
    border.width: field.activeFocus ? 1.5 : 0
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65)

    function focusField() { field.forceActiveFocus() }

    Symbol {
        id: glass
        x: search.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        size: search.fontSize
        color: Theme.muted
    }
    T.TextField {
        id: field
        x: glass.x + glass.width + search.spacing
        width: search.width - x - search.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        // The template has no size of its own.
        implicitHeight: contentHeight
        text: search.text
        onTextEdited: search.edited(text)
        font.pixelSize: search.fontSize
        color: Theme.muted
        selectionColor: Theme.lavender
        selectedTextColor: Theme.ink
        Accessible.name: search.placeholder
        // Its name already: read as the field's text, a reader took it for a search typed in.
        Text {
            Accessible.ignored: true
            width: field.width
            height: field.height
            visible: field.text.length === 0 && field.preeditText.length === 0
            text: search.placeholder
            font: field.font
            color: Theme.muted
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
