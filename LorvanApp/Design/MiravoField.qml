import QtQuick
import QtQuick.Templates as T

// The application's single-line text field (set echoMode for a secret): no platform bezel, a soft
// rounded fill, a hairline border, and an accent border while it has keyboard focus (switched at once).
// `symbol` draws a symbol before the text; without one there is no gap. Return emits `accepted`, also
// in an empty field.
T.TextField {
    id: field
    property color fill: Theme.surface
    property string symbol

    implicitWidth: Math.max(200, contentWidth + leftPadding + rightPadding)
    implicitHeight: contentHeight + topPadding + bottomPadding
    leftPadding: field.symbol !== "" ? 9 + 11 + 6 : 9
    rightPadding: 9
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: 13
    color: Theme.ink
    placeholderTextColor: Theme.muted
    selectionColor: Theme.lavender
    selectedTextColor: Theme.ink
    verticalAlignment: TextInput.AlignVCenter
    // Qt 6.4 gives no name to a field marked a password field, and the text input marks itself so once a
    // reader connects. The mark is taken back: the echo mode alone still makes it a password field for
    // readers, which then hear its name.
    Accessible.onPasswordEditChanged: if (field.Accessible.passwordEdit) field.Accessible.passwordEdit = false

    Symbol {
        visible: field.symbol !== ""
        x: 9
        anchors.verticalCenter: parent.verticalCenter
        name: field.symbol
        size: 11
        color: Theme.muted
    }

    // The template draws no placeholder of its own. A reader hears it as the field's description (the
    // templates give it so), never as its text.
    Text {
        Accessible.ignored: true
        x: field.leftPadding
        y: field.topPadding
        width: field.width - field.leftPadding - field.rightPadding
        height: field.height - field.topPadding - field.bottomPadding
        visible: field.text.length === 0 && field.preeditText.length === 0
        text: field.placeholderText
        font: field.font
        color: field.placeholderTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 8
        color: field.fill
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.65) : Theme.stroke
    }
}
