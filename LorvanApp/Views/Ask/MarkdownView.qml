import QtQuick
import Miravo.Design
import Miravo.ViewModels

// Markdown the application wrote, drawn natively: headings, paragraphs and bullet items whose inline
// styles and links come from the view model as escaped styled text (never HTML from the data), and
// meetings the text refers to as cards when `noteCards` is on. Every link and card reports its URL
// through `linkActivated`; the host decides where it goes.
Column {
    id: view
    property alias markdown: document.markdown
    property alias blocks: document.blocks
    property alias documentStyle: document.documentStyle
    property alias noteTitles: document.noteTitles
    property alias noteCards: document.noteCards
    signal linkActivated(string url)

    MarkdownDocument {
        id: document
    }

    // qmllint disable unqualified
    Repeater {
        model: document.rows
        Item {
            id: row
            required property var modelData
            readonly property bool heading: modelData.kind === "heading"
            readonly property bool item: modelData.kind === "item"
            width: view.width
            implicitHeight: modelData.top + content.implicitHeight
            height: implicitHeight

            Text {
                id: marker
                visible: row.item && row.modelData.marker !== ""
                x: row.modelData.indent
                y: row.modelData.top + (row.modelData.subItem ? 5 : 1)
                text: row.modelData.marker
                font.pixelSize: row.modelData.subItem ? 8 : 13
                color: Theme.muted
                Accessible.ignored: true
            }

            Column {
                id: content
                x: row.modelData.indent + (marker.visible ? marker.implicitWidth + 8 : 0)
                y: row.modelData.top
                width: row.width - x
                spacing: 8

                Text {
                    id: text
                    visible: row.modelData.single === undefined
                    width: parent.width
                    text: row.modelData.text
                    textFormat: Text.StyledText
                    wrapMode: Text.Wrap
                    linkColor: Theme.accent
                    font.pixelSize: row.heading ? (row.modelData.level <= 1 ? (view.documentStyle ? 23 : 20) : (view.documentStyle ? 17 : 14))
                                                : (view.documentStyle ? 14 : 13)
                    font.weight: row.heading ? (view.documentStyle || row.modelData.level > 1 ? Font.DemiBold : Font.Bold) : Font.Normal
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(font.pixelSize * 1.25) + (!row.heading && view.documentStyle ? 5 : 0)
                    color: Theme.ink
                    Accessible.role: row.heading ? Accessible.Heading : Accessible.StaticText
                    Accessible.name: row.modelData.plain
                    onLinkActivated: link => view.linkActivated(document.link(link))
                    HoverHandler {
                        cursorShape: text.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
                MeetingNoteCard {
                    visible: row.modelData.single !== undefined
                    width: parent.width
                    text: row.modelData.single ? row.modelData.single.label : ""
                    onActivated: view.linkActivated(document.noteURL(row.modelData.single.id))
                }
                Repeater {
                    model: row.modelData.cards
                    MeetingNoteCard {
                        required property var modelData
                        width: content.width
                        text: modelData.label
                        onActivated: view.linkActivated(document.noteURL(modelData.id))
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
