import QtQuick
import Miravo.Design
import QtQuick.Templates as T

// One on/off setting as a row: the label at the leading edge and a switch at the trailing edge, at
// least 12 apart with 24 on either side of the gap. Screen readers find one switch named by the label.
Item {
    id: row
    property string label
    property string detail
    // Why it takes no press while disabled, for a reader: Qt 6.4's bridge reports a disabled control as
    // enabled, so its description says it is not.
    property string unavailableReason
    property bool checked: false
    signal toggled(bool checked)

    implicitWidth: labelText.implicitWidth + 24 + 12 + 24 + toggle.implicitWidth
    implicitHeight: Math.max(text.implicitHeight, toggle.implicitHeight)

    Column {
        id: text
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 24 + 12 + 24
        y: (row.height - height) / 2
        spacing: 5
        Accessible.ignored: true
        Text {
            id: labelText
            width: parent.width
            text: row.label
            font.pixelSize: 13
            color: Theme.ink
            elide: Text.ElideRight
        }
        // A second line under the label, when given, wrapping to its full height.
        Text {
            visible: row.detail !== ""
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
    }

    T.Switch {
        id: toggle
        anchors.right: parent.right
        // Level with the label's line, also when a second line follows.
        y: row.detail === "" ? (row.height - height) / 2 : text.y + (labelText.height - height) / 2
        checked: row.checked
        padding: 0
        implicitWidth: 32
        implicitHeight: 18
        // A disabled switch is not offered to the keyboard, nor to a reader as one it can focus.
        focusPolicy: toggle.enabled ? Qt.StrongFocus : Qt.NoFocus
        Accessible.name: row.label
        Accessible.description: toggle.enabled ? row.detail
                                               : "Unavailable" + (row.unavailableReason !== "" ? ": " + row.unavailableReason : "")
        // Qt's switch answers a reader's press with nothing; flip it as a click does.
        Accessible.onPressAction: toggle.flip()
        Accessible.onToggleAction: toggle.flip()
        function flip() {
            toggle.toggle()
            toggle.toggled()
        }
        onToggled: {
            row.checked = toggle.checked
            row.toggled(toggle.checked)
        }
        indicator: Rectangle {
            implicitWidth: 32
            implicitHeight: 18
            radius: height / 2
            color: toggle.checked ? Theme.accent : Theme.stroke
            MotionBehavior on color { duration: Motion.state }
            Rectangle {
                width: 14
                height: 14
                radius: 7
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: Theme.white
                MotionBehavior on x { duration: Motion.state }
            }
        }
    }
}
