import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels

// The statistics pane: header with the range tabs, the dictation and meetings cards, the footnote.
Rectangle {
    id: pane
    required property StatsPaneModel model
    readonly property var labels: model.labels
    readonly property var tabs: model.tabs

    implicitWidth: 900
    implicitHeight: Math.max(720, page.implicitHeight)
    color: Theme.canvas

    Basic.ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        // The indicator stays visible while there is something to scroll, and not when all fits.
        Basic.ScrollBar.vertical.policy: page.implicitHeight > scroller.height + 1 ? Basic.ScrollBar.AlwaysOn
                                                                              : Basic.ScrollBar.AsNeeded

        Column {
            id: page
            width: Math.min(scroller.availableWidth - 72, 1120)
            x: (scroller.availableWidth - width) / 2
            topPadding: 36
            bottomPadding: 36
            spacing: 18

            Item {
                id: header
                // The tabs sit beside the texts, at least 12 points away; where even the title would not
                // fit beside them, they move under the texts rather than cut the title.
                readonly property bool tabsBelow: pageTitle.implicitWidth + 12 + tabs.implicitWidth > page.width
                width: page.width
                implicitHeight: header.tabsBelow ? heading.implicitHeight + 14 + tabs.implicitHeight
                                                 : Math.max(heading.implicitHeight, tabs.implicitHeight)
                Column {
                    id: heading
                    width: header.tabsBelow ? page.width : page.width - tabs.implicitWidth - 12
                    spacing: 4
                    Text {
                        id: pageTitle
                        text: pane.labels.title
                        font.pixelSize: 28
                        font.bold: true
                        font.letterSpacing: -0.3
                        color: Theme.ink
                    }
                    StateText {
                        width: parent.width
                        text: pane.labels.subtitle
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.muted
                    }
                }
                SegmentedTabs {
                    id: tabs
                    x: header.tabsBelow ? 0 : page.width - width
                    y: header.tabsBelow ? heading.height + 14 : 6
                    items: pane.tabs.map(tab => tab.id)
                    selection: pane.model.window
                    title: item => pane.tabs.find(tab => tab.id === item).title
                    onActivated: item => pane.model.window = item
                }
            }

            StatsCard {
                width: page.width
                title: pane.labels.dictation
                symbol: "mic"
                empty: pane.model.dictationEmpty
                emptyNote: pane.labels.dictationEmpty
                FigureTiles {
                    width: parent.width
                    figures: pane.model.dictationTiles
                }
                DayChart {
                    width: parent.width
                    title: pane.model.activityTitle
                    peak: pane.model.dictationPeak
                    hoverDate: pane.model.dictationHoverDate
                    hoverValue: pane.model.dictationHoverValue
                    bars: pane.model.dictationBars
                    spacingBetween: pane.model.dictationSpacing
                    hovered: pane.model.hoveredDay >= 0 ? pane.model.hoveredDay : pane.model.previewHoveredDay
                    describe: index => pane.model.dictationBarDescription(index)
                    onEntered: index => pane.model.enterDay(index)
                    onExited: index => pane.model.leaveDay(index)
                }
                AppList {
                    width: parent.width
                    title: pane.model.dictationAppsToggle
                    rows: pane.model.dictationApps
                    expanded: pane.model.showsDictationApps
                    onToggled: open => pane.model.showsDictationApps = open
                }
            }

            StatsCard {
                width: page.width
                title: pane.labels.meetings
                symbol: "text.bubble"
                empty: pane.model.meetingsEmpty
                emptyNote: pane.labels.meetingsEmpty
                FigureTiles {
                    width: parent.width
                    figures: pane.model.meetingTiles
                }
                DayChart {
                    width: parent.width
                    title: pane.labels.meetingChart
                    peak: pane.model.meetingPeak
                    hoverDate: pane.model.meetingHoverDate
                    hoverValue: pane.model.meetingHoverValue
                    bars: pane.model.meetingBars
                    spacingBetween: pane.model.meetingSpacing
                    hovered: pane.model.hoveredMeetingDay
                    describe: index => pane.model.meetingBarDescription(index)
                    onEntered: index => pane.model.enterMeetingDay(index)
                    onExited: index => pane.model.leaveMeetingDay(index)
                }
                AppList {
                    visible: pane.model.meetingAppsToggle !== ""
                    width: parent.width
                    title: pane.model.meetingAppsToggle
                    rows: pane.model.meetingApps
                    expanded: pane.model.showsMeetingApps
                    onToggled: open => pane.model.showsMeetingApps = open
                }
            }

            StateText {
                width: page.width
                topPadding: 6
                wrapMode: Text.Wrap
                text: pane.labels.footnote
                font.pixelSize: 11
                color: Theme.muted
            }
        }
    }
}
