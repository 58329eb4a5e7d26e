import QtQuick

// A question with two answers in the application's own look: heading, message and detail, the
// default answer prominent and focused. Return gives that answer, Escape the other. A key's repeats are
// no answer: a key held down when the question comes, or one whose release is slow to arrive on a busy
// machine, would otherwise answer a question nobody has read.
FocusScope {
    id: card
    property string title
    property string message
    property string detail
    property string acceptText
    property string rejectText
    signal accepted
    signal rejected

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 48
    Accessible.role: Accessible.Dialog
    Accessible.name: card.title
    Keys.onEscapePressed: event => {
        if (!event.isAutoRepeat)
            card.rejected()
    }
    Keys.onReturnPressed: event => {
        if (!event.isAutoRepeat)
            card.accepted()
    }
    Keys.onEnterPressed: event => {
        if (!event.isAutoRepeat)
            card.accepted()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }
    Column {
        id: column
        x: 24
        y: 24
        width: card.width - 48
        spacing: 12
        Text {
            width: parent.width
            text: card.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            visible: card.detail !== ""
            text: card.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            lineHeight: 1.25
            color: Theme.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            width: parent.width
            height: 8
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            QuietButton {
                objectName: "reject"
                text: card.rejectText
                onClicked: card.rejected()
            }
            QuietButton {
                objectName: "accept"
                text: card.acceptText
                prominent: true
                focus: true
                onClicked: card.accepted()
            }
        }
    }
}
