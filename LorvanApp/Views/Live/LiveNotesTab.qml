import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels

// The live overview: decisions, action items, open questions and topics as the meeting pipeline
// writes them, or why there is nothing yet.
Flickable {
    id: tab
    required property LiveMeetingViewModel model
    readonly property var groups: tab.model.overviewGroups

    clip: true
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    Basic.ScrollBar.vertical: Basic.ScrollBar {}

    ReadableColumn {
        width: tab.width
        height: column.implicitHeight
        maxWidth: 780
        Column {
            id: column
            leftPadding: 36
            rightPadding: 36
            topPadding: 28
            bottomPadding: 30
            spacing: 30

            Row {
                visible: tab.model.overviewExplanation !== ""
                width: column.width - 72
                spacing: 6
                Symbol {
                    visible: tab.model.explanationIsNotice
                    name: "info.circle"
                    size: 13
                    color: Theme.muted
                }
                StateText {
                    width: parent.width - (tab.model.explanationIsNotice ? 19 : 0)
                    text: tab.model.overviewExplanation
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: tab.model.explanationIsNotice ? 12 : 13
                    color: Theme.muted
                }
            }

            // Each group carries the tab's model and width: delegates reach nothing outside themselves.
            Repeater {
                model: tab.groups.map(g => ({ group: g, page: tab.model, width: column.width - 72 }))
                Column {
                    id: group
                    required property var modelData
                    width: group.modelData.width
                    spacing: 12
                    SectionLabel { label: group.modelData.group.label }
                    Repeater {
                        model: group.modelData.group.rows.map(r => ({ row: r, page: group.modelData.page,
                                                                     width: group.modelData.width }))
                        Row {
                            id: item
                            required property var modelData
                            readonly property var entry: item.modelData.row
                            width: item.modelData.width
                            spacing: 10
                            Rectangle {
                                y: 9
                                width: 4
                                height: 4
                                radius: 2
                                color: Theme.muted
                            }
                            TextEdit {
                                width: item.width - 14
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.RichText
                                // Texts from the model are escaped: only the owner's bold is markup.
                                text: (item.entry.owner !== ""
                                       ? "<b>" + item.modelData.page.escaped(item.entry.owner) + ": </b>" : "")
                                      + item.modelData.page.escaped(item.entry.text)
                                font.pixelSize: 15
                                color: Theme.ink
                                Accessible.role: Accessible.StaticText
                                Accessible.name: (item.entry.owner !== "" ? item.entry.owner + ": " : "")
                                                 + item.entry.text
                            }
                        }
                    }
                }
            }
        }
    }
}
