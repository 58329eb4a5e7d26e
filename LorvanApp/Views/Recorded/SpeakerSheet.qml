import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// "Who spoke?": a card per voice to listen to, name and merge, with suggested names and the voices
// that sound alike. Escape cancels; Return saves the names. A focus scope: a merge rebuilds the cards,
// and the keyboard then stays with the sheet instead of going with the card that held it.
FocusScope {
    id: root
    objectName: "speakerSheet"
    required property SpeakerSheetModel sheet
    // Room for the scroll bar only when the cards need it.
    readonly property bool scrolls: grid.height > 520
    readonly property real cardWidth: (content.width - (root.scrolls ? 12 : 0) - 12) / 2

    implicitWidth: 760
    implicitHeight: content.implicitHeight + 52
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: "Who spoke?"

    Keys.onEscapePressed: root.sheet.finish(false)
    Keys.onReturnPressed: if (root.sheet.canSave) root.sheet.finish(true)
    Keys.onEnterPressed: if (root.sheet.canSave) root.sheet.finish(true)

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Theme.canvas
    }

    Column {
        id: content
        x: 26
        y: 26
        width: root.width - 52
        spacing: 18

        Item {
            width: parent.width
            height: Math.max(heading.implicitHeight, suggest.implicitHeight)
            Column {
                id: heading
                width: parent.width - (suggest.visible ? suggest.width + 16 : 0)
                spacing: 4
                Text {
                    text: "Who spoke?"
                    font.pixelSize: 24
                    font.weight: Font.Medium
                    font.family: Theme.serifFamily
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                StateText {
                    width: parent.width
                    text: root.sheet.subtitle
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
            QuietButton {
                id: suggest
                objectName: "suggestNames"
                anchors.right: parent.right
                visible: root.sheet.showsSuggest
                enabled: !root.sheet.asking && !root.sheet.askedNothing
                symbol: root.sheet.asking ? "" : "sparkles"
                leading: root.sheet.asking ? working : null
                text: root.sheet.asking ? "Reading the conversation…" : root.sheet.askedNothing ? "No names found" : "Suggest names"
                onClicked: root.sheet.suggestNames()
                HoverTip {
                    visible: suggest.hovered
                    text: "Let the text model find names people introduced themselves with or were called by"
                }
            }
        }

        Component {
            id: working
            PillProgressIndicator {
                color: Theme.muted
            }
        }

        Flickable {
            id: scroller
            width: parent.width
            height: Math.min(520, Math.max(200, grid.height))
            contentWidth: width
            contentHeight: grid.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: T.ScrollBar {
                id: bar
                visible: root.scrolls
                policy: T.ScrollBar.AlwaysOn
                width: 6
                contentItem: Rectangle {
                    radius: 3
                    color: Theme.muted
                    opacity: 0.5
                }
            }
            Grid {
                id: grid
                columns: 2
                columnSpacing: 12
                rowSpacing: 12
                verticalItemAlignment: Grid.AlignVCenter
                // The cards are this file's components, built with it: reaching the sheet is safe.
                // qmllint disable unqualified
                Repeater {
                    id: cards
                    model: root.sheet.cards
                    delegate: VoiceCard {
                        required property int index
                        readonly property VoiceCard partner: cards.count > 0 ? cards.itemAt(index % 2 === 0 ? index + 1 : index - 1) as VoiceCard : null
                        sheet: root.sheet
                        width: root.cardWidth
                        height: Math.max(naturalHeight, partner ? partner.naturalHeight : 0)
                    }
                }
                // qmllint enable unqualified
            }
        }

        Row {
            visible: root.sheet.audioInBucket
            width: parent.width
            spacing: 6
            Symbol {
                name: "icloud"
                size: 14
                color: Theme.muted
            }
            StateText {
                width: parent.width - 20
                text: "The recording is in your storage bucket. Listening to a voice fetches it, and hints about voices that sound alike follow."
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.muted
            }
        }

        Item {
            width: parent.width
            height: Math.max(cancel.implicitHeight, footnote.implicitHeight)
            StateText {
                id: footnote
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - cancel.width - save.width - 40
                text: "Renaming clears the summary, so it can be written again with the names."
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.muted
            }
            QuietButton {
                id: cancel
                objectName: "cancelNames"
                anchors.right: save.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                onClicked: root.sheet.finish(false)
            }
            QuietButton {
                id: save
                objectName: "saveNames"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                prominent: true
                text: "Save names"
                enabled: root.sheet.canSave
                onClicked: root.sheet.finish(true)
            }
        }
    }
}
