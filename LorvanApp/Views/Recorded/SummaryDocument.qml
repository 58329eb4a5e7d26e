import QtQuick
import Miravo.Design
import Miravo.Views

// The meeting's notes in titled sections under a reading-time strip; while notes are written, the
// progress card; after a failure, what went wrong; without notes, an invitation to create them.
Column {
    id: doc
    required property var screen
    readonly property var summary: doc.screen.summary
    spacing: 26

    InfoStrip {
        visible: doc.summary.has
        width: parent.width
        symbol: "lightbulb"
        text: doc.summary.readingTime || ""
        IconButton {
            objectName: "copySummary"
            symbol: "doc.on.doc"
            tip: "Copy the summary"
            tint: Theme.muted
            box: 26
            symbolSize: 13
            onClicked: doc.screen.copySummary()
        }
        IconButton {
            objectName: "rewriteSummary"
            visible: doc.summary.canWrite
            enabled: !doc.summary.writing
            symbol: "arrow.clockwise"
            tip: "Write the summary again"
            tint: Theme.muted
            box: 26
            symbolSize: 13
            onClicked: doc.screen.writeNotes()
        }
    }

    Column {
        visible: doc.summary.writing
        width: parent.width
        spacing: 28
        MeetingProgressCard {
            width: parent.width
            step: doc.summary.progressText
            counter: doc.summary.progressCounter
        }
        SkeletonNotes {
            visible: !doc.summary.has
            width: parent.width
            sections: 2
        }
    }

    SoftCard {
        visible: doc.summary.error !== ""
        width: parent.width
        Column {
            padding: 20
            spacing: 10
            width: parent ? parent.width : 0
            Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.circle"
                    size: 14
                }
                StateText {
                    text: "Something needs attention"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                }
            }
            StateText {
                width: parent.width - 40
                text: doc.summary.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.muted
            }
            QuietButton {
                visible: doc.summary.showTryAgain
                text: "Try again"
                onClicked: doc.screen.writeNotes()
            }
        }
    }

    Column {
        visible: doc.summary.has
        width: parent.width
        opacity: doc.summary.writing ? 0.45 : 1
        // The rows are this file's components, built with it: reaching the page is safe.
        // qmllint disable unqualified
        Repeater {
            model: doc.summary.sections || []
            delegate: Column {
                id: section
                required property var modelData
                required property int index
                width: doc.width
                spacing: 10
                Item {
                    visible: section.index > 0
                    width: parent.width
                    height: visible ? 41 : 0
                    Rectangle {
                        y: 20
                        width: parent.width
                        height: 1
                        color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.8)
                    }
                }
                Item {
                    visible: section.modelData.title !== ""
                    width: parent.width
                    height: visible ? Math.max(titleText.implicitHeight, 24) : 0
                    HoverHandler { id: sectionHover }
                    Symbol {
                        y: 3
                        name: section.modelData.symbol
                        size: 14
                        weight: 1.25
                        color: Theme.accent
                    }
                    StateText {
                        id: titleText
                        x: 23
                        width: parent.width - 23 - 34
                        text: section.modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Theme.ink
                        Accessible.role: Accessible.Heading
                    }
                    IconButton {
                        anchors.right: parent.right
                        reveal: sectionHover.hovered || activeFocus ? 1 : 0
                        symbol: "doc.on.doc"
                        tip: "Copy this section"
                        tint: Theme.muted
                        box: 24
                        symbolSize: 12
                        onClicked: doc.screen.copySection(section.index)
                    }
                }
                // The section's blocks with their inline styles and links, never as raw HTML.
                MarkdownView {
                    width: section.width
                    blocks: section.modelData.blocks
                    documentStyle: true
                    noteCards: false
                    onLinkActivated: url => doc.screen.openLink(url)
                }
            }
        }
        // qmllint enable unqualified
    }

    Column {
        visible: !doc.summary.has && !doc.summary.writing
        width: parent.width
        spacing: 18
        topPadding: 30
        bottomPadding: 30
        Rectangle {
            width: 58
            height: 58
            radius: 16
            color: Theme.lavender
            Symbol {
                anchors.centerIn: parent
                name: "doc.text"
                size: 28
                weight: 0.8
                color: Theme.accent
            }
        }
        StateText {
            width: parent.width
            text: doc.summary.emptyTitle || ""
            wrapMode: Text.Wrap
            font.pixelSize: 27
            font.weight: Font.Medium
            font.family: "serif"
            color: Theme.ink
            Accessible.role: Accessible.Heading
        }
        StateText {
            width: parent.width
            text: doc.summary.emptyText || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            lineHeight: 1.3
            color: Theme.muted
        }
        QuietButton {
            objectName: "chooseSummaryModel"
            visible: doc.summary.showChoose === true
            prominent: true
            text: "Choose summary model"
            onClicked: doc.screen.configureSummary()
        }
        QuietButton {
            objectName: "createSummary"
            visible: doc.summary.showCreate === true
            prominent: true
            text: "Create summary"
            onClicked: doc.screen.writeNotes()
        }
    }
}
