import QtQuick

// One entry of a pop-up menu: a title on the plain button surface (in the danger colour when
// destructive), or a divider line.
Item {
    id: root
    property string title
    property bool destructive: false
    property bool divider: false
    // The entry holds the keyboard's focus.
    readonly property bool focused: button.activeFocus
    signal chosen

    // Gives the entry the keyboard's focus, with its ring. A menu opened again hands the focus back to
    // the entry that last held it for the popup's own reason, which shows no ring, and forcing the focus
    // it already has changes nothing: the keyboard's reason is set as well.
    function takeFocus() {
        button.forceActiveFocus(Qt.TabFocusReason)
        button.focusReason = Qt.TabFocusReason
    }

    implicitWidth: root.divider ? 0 : button.implicitWidth
    implicitHeight: root.divider ? 9 : button.implicitHeight

    Rectangle {
        visible: root.divider
        anchors.verticalCenter: parent.verticalCenter
        x: 6
        width: parent.width - 12
        height: 1
        color: Theme.stroke
    }
    PlainButton {
        id: button
        visible: !root.divider
        width: parent.width
        // A reader hears an entry of a menu, not a button.
        Accessible.role: Accessible.MenuItem
        Accessible.name: root.title
        onClicked: root.chosen()
        Keys.onDownPressed: button.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onUpPressed: button.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
        Text {
            leftPadding: 10
            rightPadding: 14
            topPadding: 4
            bottomPadding: 4
            text: root.title
            // A folder's or a customer's name is shown as typed, never read as markup.
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontBody
            color: root.destructive ? Theme.danger : Theme.ink
        }
    }
}
