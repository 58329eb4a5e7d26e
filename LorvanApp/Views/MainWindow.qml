import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The main window's content: the sidebar (sections, status, push-to-talk key) and the selected pane.
Rectangle {
    id: root
    required property MainWindowViewModel viewModel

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
                model: root.viewModel.sections
                PlainButton {
                    id: entry
                    required property var modelData
                    readonly property bool current: modelData.id === root.viewModel.section
                    width: parent.width
                    Accessible.name: modelData.title
                    onClicked: root.viewModel.section = modelData.id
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
                                name: entry.modelData.symbol
                                size: 16
                                color: entry.current ? Theme.accent : Theme.muted
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.modelData.title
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
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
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
                text: root.viewModel.shortcut
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.muted
            }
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

        Loader {
            anchors.fill: parent
            active: root.viewModel.section === "stats" && root.viewModel.stats !== null
            sourceComponent: Component {
                StatsPane {
                    model: root.viewModel.stats
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: root.viewModel.section === "dictation" && root.viewModel.history !== null
            sourceComponent: Component {
                DictationPane {
                    history: root.viewModel.history
                    shortcut: root.viewModel.shortcut
                }
            }
        }
        Text {
            anchors.centerIn: parent
            width: Math.min(parent.width - 80, 420)
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.viewModel.placeholder(root.viewModel.section)
            font.pixelSize: 13
            color: Theme.muted
        }
    }
}
