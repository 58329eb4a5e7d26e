import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The window under the tray item: header, problems, the meeting card and the footer, in one column
// 320 points wide whose height follows its content (the shell keeps the window's top edge).
Rectangle {
    id: root
    required property TrayViewModel viewModel
    readonly property var labels: viewModel.labels
    readonly property var problems: viewModel.problems

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 32
    color: Theme.canvas

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 16

        Item {
            width: column.width
            implicitHeight: Math.max(titles.implicitHeight, 24)
            Symbol {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                name: "waveform"
                size: 18
                weight: 1.25
                color: root.viewModel.ready ? Theme.accent : Theme.muted
            }
            Column {
                id: titles
                anchors.left: mark.right
                anchors.leftMargin: 10
                anchors.right: readyDot.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: root.labels.name
                    font.family: Theme.serifFamily
                    font.pixelSize: 19
                    font.weight: Font.Medium
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Announcer { text: root.viewModel.statusLine }
                StateText {
                    width: parent.width
                    text: root.viewModel.statusLine
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.muted
                }
            }
            Rectangle {
                id: readyDot
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: root.viewModel.ready ? Theme.success : Theme.warning
            }
        }

        Repeater {
            model: root.problems.map((problem, index) => ({ tray: root.viewModel, problem: problem, index: index,
                                                             width: root.width - 32 }))
            NoticeRow {
                id: notice
                required property var modelData
                width: notice.modelData.width
                text: notice.modelData.problem.text
                action: notice.modelData.problem.action
                showsButton: notice.modelData.problem.showsButton
                onRun: notice.modelData.tray.runProblem(notice.modelData.index)
            }
        }

        MeetingPanel {
            width: column.width
            viewModel: root.viewModel
        }

        Item {
            width: column.width
            implicitHeight: open.implicitHeight
            FilledButton {
                id: open
                text: root.labels.open
                onClicked: root.viewModel.openMain()
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Repeater {
                    model: [
                        { symbol: "questionmark.circle", tip: root.labels.help, run: () => root.viewModel.openHelp() },
                        { symbol: "gearshape", tip: root.labels.settings, run: () => root.viewModel.openSettings() },
                        { symbol: "power", tip: root.labels.quit, run: () => root.viewModel.quit() }
                    ]
                    PlainButton {
                        id: footerButton
                        required property var modelData
                        Accessible.name: modelData.tip
                        onClicked: modelData.run()
                        Symbol {
                            name: footerButton.modelData.symbol
                            size: 15
                            color: Theme.muted
                            HoverTip {
                                visible: footerButton.hovered
                                text: footerButton.modelData.tip
                            }
                        }
                    }
                }
            }
        }
    }
}
