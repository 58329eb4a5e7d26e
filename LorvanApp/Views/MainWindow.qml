import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The main window's content: the sidebar (sections, status, push-to-talk key) and the selected pane.
Rectangle {
    id: root
    required property MainWindowViewModel viewModel
    readonly property var sections: viewModel.sections
    readonly property var labels: viewModel.labels
    readonly property var helpEntries: viewModel.helpMenu

    implicitWidth: 1100
    implicitHeight: 720
    color: Theme.background

    Component.onCompleted: root.viewModel.appeared()

    // No global menu bar on this desktop: the settings shortcut lives with the window.
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.viewModel.openSettings()
    }

    Rectangle {
        id: sidebar
        width: 210
        height: parent.height
        color: Theme.surface

        Column {
            x: 12
            y: 18
            width: sidebar.width - 24
            spacing: 2
            Text {
                leftPadding: 10
                bottomPadding: 14
                text: root.viewModel.title
                font.family: Theme.serifFamily
                font.pixelSize: 22
                font.weight: Font.Medium
                color: Theme.ink
            }
            Repeater {
                // Each entry carries the window's model: delegates reach nothing outside themselves.
                model: root.sections.map(section => ({ window: root.viewModel, section: section }))
                PlainButton {
                    id: entry
                    required property var modelData
                    readonly property var section: modelData.section
                    readonly property bool current: section.id === modelData.window.section
                    width: parent.width
                    Accessible.name: entry.section.title
                    onClicked: entry.modelData.window.section = entry.section.id
                    Rectangle {
                        implicitWidth: entry.width
                        implicitHeight: 32
                        radius: 8
                        color: entry.current ? Theme.selection : Theme.clear
                        Row {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: entry.section.symbol
                                size: 16
                                color: entry.current ? Theme.accent : Theme.muted
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.section.title
                                font.pixelSize: 13
                                font.weight: entry.current ? Font.DemiBold : Font.Normal
                                color: Theme.ink
                            }
                        }
                    }
                }
            }
        }

        Column {
            x: 22
            width: sidebar.width - 44
            anchors.bottom: footer.top
            anchors.bottomMargin: 14
            spacing: 4
            Row {
                spacing: 7
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: root.viewModel.ready ? Theme.success : Theme.warning
                }
                Text {
                    text: root.viewModel.statusText
                    font.pixelSize: 12
                    color: Theme.ink
                }
            }
            Text {
                width: parent.width
                visible: text !== ""
                text: root.viewModel.notice
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.warning
            }
            Text {
                width: parent.width
                visible: text !== ""
                text: root.viewModel.shortcut
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.muted
            }
        }

        // No global menu bar on this desktop: help, settings and quit live at the sidebar's foot.
        Row {
            id: footer
            x: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            spacing: 6
            Repeater {
                model: [
                    { symbol: "questionmark.circle", tip: root.labels.help, menu: helpMenu,
                      run: button => helpMenu.openAt(button.x, -helpMenu.implicitHeight - 4) },
                    { symbol: "gearshape", tip: root.labels.settings, menu: helpMenu,
                      run: () => root.viewModel.openSettings() },
                    { symbol: "power", tip: root.labels.quit, menu: helpMenu, run: () => root.viewModel.quit() }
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
        ContextMenu {
            id: helpMenu
            parent: footer
            entries: root.helpEntries.map(item => ({
                title: item.title, destructive: false, divider: item.id === "",
                run: () => root.viewModel.runHelp(item.id)
            }))
        }

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.stroke
        }
    }

    Item {
        id: detail
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: parent.height

        StatsPane {
            anchors.fill: parent
            visible: root.viewModel.section === "stats"
            model: root.viewModel.stats
        }
        DictationPane {
            anchors.fill: parent
            visible: root.viewModel.section === "dictation"
            history: root.viewModel.history
            shortcut: root.viewModel.shortcut
        }
        // A section whose pane comes later: its heading and a note of what will be there.
        Column {
            readonly property var info: root.viewModel.sectionInfo(root.viewModel.section)
            readonly property string note: root.viewModel.placeholder(root.viewModel.section)
            id: placeholder
            visible: placeholder.note !== ""
            width: Math.min(detail.width - 72, 760)
            x: (detail.width - width) / 2
            topPadding: 36
            spacing: 18
            PageHeading {
                width: parent.width
                title: placeholder.info.title
                symbol: placeholder.info.symbol
            }
            Rectangle {
                width: parent.width
                implicitHeight: note.implicitHeight
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.stroke
                Text {
                    id: note
                    width: parent.width
                    padding: 40
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: placeholder.note
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
        }
    }

    // The setup assistant lies over the window while it is presented; windows made without it (the
    // previews of the frame) have none.
    Loader {
        id: onboarding
        function load() {
            if (root.viewModel.onboarding !== null && onboarding.status === Loader.Null)
                onboarding.setSource("Settings/OnboardingSheet.qml", { model: root.viewModel.onboarding })
        }
        Component.onCompleted: onboarding.load()
        Connections {
            target: root.viewModel
            function onOnboardingChanged() { onboarding.load() }
        }
    }
}
