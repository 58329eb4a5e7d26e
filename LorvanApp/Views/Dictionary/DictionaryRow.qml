import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// One term of the dictionary, edited in place: each keystroke is stored at once through the model,
// which finds the term by its id. The remove button shows while the pointer is over the row.
Item {
    id: row
    required property var term
    required property DictionaryModel dictionary
    readonly property var labels: dictionary.labels
    readonly property bool hovered: pointer.hovered || PreviewEnvironment.hover === true

    implicitHeight: Math.max(heard.implicitHeight, remove.implicitHeight) + 20

    HoverHandler { id: pointer }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: point => actions.openAt(point.position.x, point.position.y)
    }
    // Made the first time it opens: a long dictionary would otherwise build a menu a term before any opens.
    Loader {
        id: actions
        function openAt(x: real, y: real) {
            actions.active = true
            const menu = actions.item as ContextMenu
            menu.openAt(x, y)
        }
        active: false
        // The menu is this file's component, made inside it: reaching the row is safe.
        // qmllint disable unqualified
        sourceComponent: ContextMenu {
            parent: row
            entries: [{ title: row.labels.remove, destructive: true, run: () => row.dictionary.remove(row.term.id) }]
        }
        // qmllint enable unqualified
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.hover
        opacity: row.hovered ? 0.55 : 0
        MotionBehavior on opacity { duration: Motion.hover }
    }

    component Field: T.TextField {
        id: field
        property string placeholder
        // What a reader hears it as: the placeholder, with the word of the row's other field.
        property string readerName: placeholder
        // Follows the stored text, without disturbing a field that is being typed in; a text longer
        // than the field shows its beginning until it is edited.
        property string stored
        onStoredChanged: if (text !== stored) {
            text = stored
            if (!activeFocus)
                cursorPosition = 0
        }
        Component.onCompleted: {
            text = stored
            cursorPosition = 0
        }
        padding: 0
        implicitHeight: contentHeight
        font.pixelSize: 14
        selectionColor: Theme.lavender
        selectedTextColor: Theme.ink
        Accessible.name: field.readerName
        Text {
            Accessible.ignored: true
            anchors.fill: parent
            visible: field.text.length === 0 && field.preeditText.length === 0
            text: field.placeholder
            font.pixelSize: field.font.pixelSize
            color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.7)
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }

    // The fields are borderless: a ring shows which one the keyboard is in, beyond the thin caret.
    FocusRing {
        target: heard
        inset: -4
        radius: 6
    }
    FocusRing {
        target: written
        inset: -4
        radius: 6
    }
    Field {
        id: heard
        objectName: "termHeard"
        x: 16
        width: (row.width - 32 - 12 * 3 - arrow.width - remove.width) / 2
        anchors.verticalCenter: parent.verticalCenter
        placeholder: row.labels.rowHeard
        readerName: row.term.heardName
        stored: row.term.heard
        color: Theme.muted
        onTextEdited: row.dictionary.editHeard(row.term.id, text)
    }
    Symbol {
        id: arrow
        x: heard.x + heard.width + 12
        anchors.verticalCenter: parent.verticalCenter
        name: "arrow.right"
        size: 11
        weight: 1.2
        color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.7)
    }
    Field {
        id: written
        objectName: "termWritten"
        x: arrow.x + arrow.width + 12
        width: heard.width
        anchors.verticalCenter: parent.verticalCenter
        placeholder: row.labels.rowWritten
        readerName: row.term.writtenName
        stored: row.term.written
        color: Theme.ink
        font.weight: Font.DemiBold
        onTextEdited: row.dictionary.editWritten(row.term.id, text)
    }
    PlainButton {
        id: remove
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        // Always reachable by keyboard and screen readers; shown under the pointer or with the focus.
        reveal: row.hovered || remove.activeFocus ? 1 : 0
        MotionBehavior on reveal { duration: Motion.hover }
        Accessible.name: row.term.removeName
        onClicked: row.dictionary.remove(row.term.id)
        Item {
            implicitWidth: 26
            implicitHeight: 24
            Symbol {
                anchors.centerIn: parent
                name: "trash"
                size: 13
                color: Theme.muted
            }
            LazyHoverTip {
                shown: remove.hovered
                text: row.labels.remove
            }
        }
    }
}
