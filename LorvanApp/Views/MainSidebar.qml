import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The main window's sidebar: the sections, the push-to-talk hints, settings, the status line and help.
// The window's own model drives it; the design previews set the status and the selection themselves.
Rectangle {
    id: sidebar
    required property MainWindowViewModel viewModel
    property bool ready: viewModel.ready
    property string statusText: viewModel.statusText
    property string notice: viewModel.notice
    // What the desktop could not open for a control of this window (a Help link, a folder, a file).
    property string linkFailure: viewModel.links ? viewModel.links.failure : ""
    readonly property var sections: viewModel.sections
    readonly property var labels: viewModel.labels
    readonly property var helpEntries: viewModel.helpMenu
    readonly property var hintLines: viewModel.hints
    // The sections above, the foot below and at least 20 points between them: shorter, they would overlap.
    readonly property real minimumHeight: top.height + 20 + bottom.height
    width: 210
    color: Theme.canvas

    // Gives the keyboard's focus, with its ring, to the entry of the section on screen.
    function focusSection() {
        const index = sidebar.sections.findIndex(section => section.id === sidebar.viewModel.section)
        const entry = index >= 0 ? sectionEntries.itemAt(index) : null
        if (entry)
            entry.forceActiveFocus(Qt.TabFocusReason)
    }

    Column {
        id: top
        width: sidebar.width
        spacing: 2
        // The product mark.
        Item {
            width: parent.width
            implicitHeight: mark.implicitHeight + 22 + 24
            Row {
                id: mark
                x: 22
                y: 22
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "waveform"
                    size: 18
                    weight: 1.25
                    color: Theme.accent
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: sidebar.viewModel.title
                    font.family: Theme.serifFamily
                    font.pixelSize: 24
                    font.weight: Font.Medium
                    color: Theme.ink
                }
            }
        }
        Repeater {
            id: sectionEntries
            // Each entry carries the window's model: delegates reach nothing outside themselves.
            model: sidebar.sections.map(section => ({ window: sidebar.viewModel, section: section }))
            // Page tabs: Tab reaches the section on screen, the arrows choose another.
            TabButtonBase {
                id: entry
                required property var modelData
                readonly property var section: modelData.section
                current: section.id === modelData.window.section
                x: 12
                width: parent ? parent.width - 24 : 0
                text: entry.section.title
                onClicked: entry.modelData.window.section = entry.section.id
                HoverHighlight {
                    implicitWidth: entry.width
                    implicitHeight: entryRow.implicitHeight + 14
                    selected: entry.current
                    Item {
                        Row {
                            id: entryRow
                            x: 10
                            width: parent.width - 20
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Item {
                                width: 20
                                height: 16
                                anchors.verticalCenter: parent.verticalCenter
                                Symbol {
                                    anchors.centerIn: parent
                                    name: entry.current ? entry.section.selectedSymbol : entry.section.symbol
                                    size: 16
                                    color: entry.current ? Theme.accent : Theme.muted
                                }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: entryRow.width - 30 - (liveDot.visible ? 16 : 0)
                                text: entry.section.title
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: entry.current ? Font.DemiBold : Font.Normal
                                color: Theme.ink
                                opacity: entry.current ? 1 : 0.8
                            }
                            Rectangle {
                                id: liveDot
                                visible: entry.section.live
                                anchors.verticalCenter: parent.verticalCenter
                                width: 6
                                height: 6
                                radius: 3
                                color: Theme.danger
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        id: bottom
        width: sidebar.width
        anchors.bottom: parent.bottom
        // The push-to-talk hints.
        Column {
            id: hints
            // The widest caps of the lines shown now, measured again whenever a line or its caps change:
            // another key's caps may be narrower.
            property real capsColumn: 48
            function measure(leaving: Item) {
                let widest = 48
                for (let i = 0; i < hintRepeater.count; ++i) {
                    const line = hintRepeater.itemAt(i) as ShortcutHint
                    if (line && line !== leaving)
                        widest = Math.max(widest, line.capsWidth)
                }
                hints.capsColumn = widest
            }
            x: 22
            width: parent.width - 44
            bottomPadding: 10
            spacing: 7
            visible: sidebar.viewModel.shortcut !== ""
            Repeater {
                id: hintRepeater
                model: sidebar.hintLines.map(line => ({ line: line, column: hints }))
                onItemAdded: hints.measure(null)
                onItemRemoved: (index, item) => hints.measure(item)
                ShortcutHint {
                    required property var modelData
                    width: parent ? parent.width : 0
                    room: width
                    line: modelData.line
                    capsColumn: modelData.column.capsColumn
                    onCapsWidthChanged: modelData.column.measure(null)
                }
            }
        }
        // Settings, also on Ctrl+, (above).
        PlainButton {
            id: settingsButton
            x: 12
            width: parent.width - 24
            Accessible.name: sidebar.labels.settings
            onClicked: sidebar.viewModel.openSettings()
            HoverHighlight {
                implicitWidth: settingsButton.width
                implicitHeight: settingsRow.implicitHeight + 14
                Item {
                    Row {
                        id: settingsRow
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        Item {
                            width: 20
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                            Symbol {
                                anchors.centerIn: parent
                                name: "gearshape"
                                size: 16
                                color: Theme.muted
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sidebar.labels.settings
                            font.pixelSize: 13
                            color: Theme.ink
                            opacity: 0.8
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 6 }
        Rectangle {
            x: 20
            width: parent.width - 40
            height: 1
            color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.8)
        }
        // The status line, at most two lines, and the last dictation problem under it.
        Column {
            x: 22
            width: parent.width - 44
            topPadding: 14
            bottomPadding: 8
            spacing: 4
            Item {
                width: parent.width
                implicitHeight: status.implicitHeight
                Rectangle {
                    y: (Math.min(status.implicitHeight, status.font.pixelSize * 1.4) - height) / 2
                    width: 6
                    height: 6
                    radius: 3
                    color: sidebar.ready ? Theme.success : Theme.warning
                }
                StateText {
                    id: status
                    x: 13
                    width: parent.width - 13
                    text: sidebar.statusText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.muted
                }
            }
            // The last dictation problem is said where it shows first, on the pill.
            Announcer { text: sidebar.linkFailure }
            StateText {
                width: parent.width
                visible: text !== ""
                text: sidebar.notice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.warningText
            }
            StateText {
                width: parent.width
                visible: text !== ""
                text: sidebar.linkFailure
                textFormat: Text.PlainText
                // A link has no spaces to break at.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: 11
                color: Theme.warningText
            }
        }
        // No global menu bar on this desktop: help and quit live at the sidebar's foot.
        Row {
            id: footer
            x: 16
            bottomPadding: 10
            spacing: 6
            Repeater {
                model: [
                    { symbol: "questionmark.circle", tip: sidebar.labels.help, menu: helpMenu,
                      run: button => helpMenu.openAt(button.x, -helpMenu.implicitHeight - 4) },
                    { symbol: "power", tip: sidebar.labels.quit, menu: helpMenu, run: () => sidebar.viewModel.quit() }
                ]
                PlainButton {
                    id: footerButton
                    required property var modelData
                    Accessible.name: modelData.tip
                    onClicked: modelData.run(footerButton)
                    Item {
                        implicitWidth: 28
                        implicitHeight: 28
                        Symbol {
                            anchors.centerIn: parent
                            name: footerButton.modelData.symbol
                            size: 16
                            color: Theme.muted
                        }
                        HoverTip {
                            visible: footerButton.hovered && !footerButton.modelData.menu.opened
                            text: footerButton.modelData.tip
                        }
                    }
                }
            }
        }
    }
    ContextMenu {
        id: helpMenu
        parent: footer
        entries: sidebar.helpEntries.map(item => ({
            title: item.title, destructive: false, divider: item.id === "",
            run: () => sidebar.viewModel.runHelp(item.id)
        }))
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.stroke
    }
}
