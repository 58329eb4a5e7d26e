import QtQuick
import QtQuick.Window
import Miravo.Design
import Miravo.ViewModels

// The prepared problem report where no program opens mail links: where to send it, the report to read and
// fill in, and "Copy" and "Save as…", which take it as it stands. Made once by the shell, shown again with
// each report.
Window {
    id: window
    required property ProblemReport report
    readonly property var texts: report.texts

    width: 620
    height: 560
    minimumWidth: 480
    minimumHeight: 420
    title: texts.title
    color: Theme.canvas

    Shortcut {
        sequence: "Escape"
        onActivated: window.close()
    }

    Column {
        id: column
        x: 24
        y: 24
        width: window.width - 48
        height: window.height - 48
        spacing: 14

        Text {
            id: heading
            text: window.texts.title
            font.family: Theme.serifFamily
            font.pixelSize: 24
            font.weight: Font.Medium
            color: Theme.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        StateText {
            id: intro
            width: column.width
            text: window.texts.intro
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.muted
        }
        StateText {
            id: subject
            width: column.width
            text: window.texts.subject + ": " + window.report.subject
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Theme.ink
        }
        Rectangle {
            id: frame
            width: column.width
            height: column.height - heading.height - intro.height - subject.height - buttons.height
                    - outcome.height - 5 * column.spacing
            radius: 6
            color: Theme.surface
            border.width: 1
            border.color: edit.activeFocus ? Theme.accent : Theme.stroke
            Flickable {
                id: flick
                anchors.fill: parent
                anchors.margins: 10
                clip: true
                contentWidth: width
                contentHeight: edit.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                function follow(r) {
                    if (contentY >= r.y) contentY = r.y
                    else if (contentY + height <= r.y + r.height) contentY = r.y + r.height - height
                }
                TextEdit {
                    id: edit
                    width: flick.width
                    text: window.report.text
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    persistentSelection: true
                    font.family: Theme.monoFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.ink
                    selectionColor: Theme.accent
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: window.texts.report
                    onCursorRectangleChanged: flick.follow(cursorRectangle)
                    onTextChanged: if (activeFocus) window.report.text = text
                }
            }
        }
        Row {
            id: buttons
            spacing: 8
            QuietButton {
                prominent: true
                text: window.texts.copy
                onClicked: window.report.copy()
            }
            QuietButton {
                text: window.texts.saveAs
                onClicked: window.report.saveAs()
            }
            QuietButton {
                text: window.texts.close
                onClicked: window.close()
            }
        }
        StateText {
            id: outcome
            width: column.width
            text: window.report.outcome
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: window.report.outcomeIsFailure ? Theme.warningText : Theme.muted
        }
    }
}
