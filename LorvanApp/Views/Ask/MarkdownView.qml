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
                    // The link holding the keyboard focus, drawn marked; -1 while none does.
                    property int focusedStop: -1
                    visible: row.modelData.single === undefined
                    width: parent.width
                    text: focusedStop >= 0 && focusedStop < row.modelData.stops.length
                          ? row.modelData.stops[focusedStop].marked : row.modelData.text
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
                    // Tab reaches each link in turn; Return or Space follows it. The ring goes round the
                    // text, the link itself is drawn marked. The pointer still clicks the text's own links.
                    Repeater {
                        model: row.modelData.stops
                        Item {
                            id: stop
                            required property var modelData
                            required property int index
                            anchors.fill: parent
                            activeFocusOnTab: true
                            onActiveFocusChanged: {
                                if (stop.activeFocus)
                                    text.focusedStop = stop.index
                                else if (text.focusedStop === stop.index)
                                    text.focusedStop = -1
                            }
                            Keys.onReturnPressed: view.linkActivated(document.link(stop.modelData.href))
                            Keys.onEnterPressed: view.linkActivated(document.link(stop.modelData.href))
                            Keys.onSpacePressed: view.linkActivated(document.link(stop.modelData.href))
                            Accessible.role: Accessible.Link
                            Accessible.name: stop.modelData.title
                            Accessible.focusable: true
                            Accessible.onPressAction: view.linkActivated(document.link(stop.modelData.href))
                            FocusRing {
                                target: stop
                                radius: 4
                            }
                        }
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
