import QtQuick
import QtQuick.Templates as T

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
    // The plain button's look and keys on the templates' menu item, whose role a reader hears: a
    // control's own role wins over a role bound to it.
    T.MenuItem {
        id: button
        visible: !root.divider
        width: parent.width
        padding: 0
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        implicitWidth: contentItem ? contentItem.implicitWidth : 0
        implicitHeight: contentItem ? contentItem.implicitHeight : 0
        Accessible.name: root.title
        // Qt 6.4's templates answer a reader's press with nothing.
        Accessible.onPressAction: if (button.enabled) button.clicked()
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()
        onClicked: root.chosen()
        Keys.onDownPressed: button.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onUpPressed: button.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
        contentItem: ButtonSurface {
            pressed: button.pressed
            hovered: button.hovered
            contentItem: Text {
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
        FocusRing {
            target: button
            shown: button.visualFocus
        }
    }
}
