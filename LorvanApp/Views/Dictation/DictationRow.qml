import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// One recent dictation: the text, then the details line (application, time, words, language) with
// the copy button; tinted while "Copied" shows.
Rectangle {
    id: row
    required property var entry
    required property DictationHistoryModel history
    readonly property var labels: history.labels
    readonly property bool copied: history.copyFeedback.copied.indexOf(entry.id) >= 0

    implicitHeight: column.implicitHeight + 28
    color: Theme.clear
    // The tint stays inside the list's rounded corners.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 10
        color: row.copied ? Qt.rgba(Theme.lavender.r, Theme.lavender.g, Theme.lavender.b, 0.8) : Theme.clear
        MotionBehavior on color { duration: Motion.state }
    }
    Component.onDestruction: history.copyFeedback.rowGone(entry.id)
    // The copy label swaps with a small grow and fade; with reduce motion on, at once.
    onCopiedChanged: if (!Appearance.reduceMotion) swap.restart()

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: point => actions.openAt(point.position.x, point.position.y)
    }
    // The keyboard's way to the same menu: Tab to the row, then the Menu key or Shift+F10.
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: row.entry.text
    Accessible.description: [row.entry.app, row.entry.fullDate, row.entry.words, row.entry.language]
                            .filter(t => t !== "").join(", ")
    Keys.onMenuPressed: actions.openAt(18, 14)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            actions.openAt(18, 14)
            event.accepted = true
        }
    }
    FocusRing {
        inset: 2
        radius: 10
    }
    // Made the first time it opens: a day of rows would otherwise build a menu each before any opens.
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
            entries: [
                { title: row.entry.retry ? row.labels.retry : row.labels.copy, destructive: false,
                  run: () => row.entry.retry ? row.history.retry(row.entry.id) : row.history.copy(row.entry.id) },
                { title: row.labels.delete, destructive: true, run: () => row.history.remove(row.entry.id) }
            ]
        }
        // qmllint enable unqualified
    }

    Column {
        id: column
        x: 18
        y: 14
        width: row.width - 36
        spacing: 6
        TextEdit {
            width: parent.width
            text: row.entry.text
            font.italic: row.entry.retry
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            color: Theme.ink
        }
        Item {
            width: parent.width
            implicitHeight: Math.max(details.implicitHeight, copy.implicitHeight)
            Row {
                id: details
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                // The stage timings of this dictation, unless the time's own tooltip shows.
                HoverHandler { id: detailsHover }
                Row {
                    visible: row.entry.app !== ""
                    spacing: 5
                    anchors.verticalCenter: parent.verticalCenter
                    Image {
                        visible: row.entry.icon !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        source: row.entry.icon
                        width: 14
                        height: 14
                        sourceSize.width: 28
                        sourceSize.height: 28
                        smooth: true
                    }
                    Symbol {
                        visible: row.entry.icon === ""
                        anchors.verticalCenter: parent.verticalCenter
                        name: "macwindow"
                        size: 14 * 0.8
                        color: Theme.muted
                    }
                    Text {
                        text: row.entry.app
                        font.pixelSize: 11
                        color: Theme.muted
                    }
                }
                Text {
                    text: row.entry.time
                    font.pixelSize: 11
                    color: Theme.muted
                    HoverHandler { id: timeHover }
                    LazyHoverTip {
                        shown: timeHover.hovered
                        text: row.entry.fullDate
                    }
                }
                Repeater {
                    model: [row.entry.words, row.entry.language].filter(t => t !== "")
                    Text {
                        required property var modelData
                        text: modelData
                        font.pixelSize: 11
                        color: Theme.muted
                    }
                }
            }
            LazyHoverTip {
                anchors.fill: details
                shown: detailsHover.hovered && !timeHover.hovered && text !== ""
                text: row.entry.timings
            }
            PlainButton {
                id: retry
                visible: row.entry.retry
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: row.labels.retry
                onClicked: row.history.retry(row.entry.id)
                Row {
                    spacing: 4
                    padding: 3
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "waveform"
                        size: 12
                        color: Theme.accent
                    }
                    Text {
                        text: row.labels.retry
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.ink
                    }
                }
            }
            PlainButton {
                id: copy
                visible: !row.entry.retry
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: row.copied ? row.labels.copied : row.labels.copy
                onClicked: row.history.copy(row.entry.id)
                Row {
                    id: copyLabel
                    spacing: 4
                    padding: 3
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.copied ? "checkmark.circle.fill" : "doc.on.doc"
                        size: 12
                        color: row.copied ? Theme.success : Theme.muted
                    }
                    Text {
                        text: row.copied ? row.labels.copied : row.labels.copy
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.ink
                    }
                }
            }
        }
    }

    ParallelAnimation {
        id: swap
        NumberAnimation {
            id: grow
            target: copyLabel
            property: "scale"
            from: 0.85
            to: 1
            duration: Motion.state
        }
        NumberAnimation {
            id: fade
            target: copyLabel
            property: "opacity"
            from: 0
            to: 1
            duration: Motion.state
        }
        Component.onCompleted: {
            Motion.applyCurve(grow)
            Motion.applyCurve(fade)
        }
    }
}
