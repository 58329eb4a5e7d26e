import QtQuick
import Miravo.Design

// A bar chart of days: the header (title, and the peak or the hovered day's date and value) over one
// column per day. Each column is a hover region; the view model keeps the hovered index.
Column {
    id: chart
    property string title
    property string peak
    property string hoverDate
    property string hoverValue
    property var bars: []
    property int spacingBetween: 5
    property int hovered: -1
    // The accessible description of day `index` ("Apr 5, 2024: 120 words").
    property var describe: index => ""
    signal entered(int index)
    signal exited(int index)

    spacing: 10

    Item {
        width: chart.width
        implicitHeight: Math.max(18, heading.implicitHeight)
        StateText {
            id: heading
            anchors.verticalCenter: parent.verticalCenter
            text: chart.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.ink
        }
        StateText {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: chart.hoverDate === ""
            text: chart.peak
            font.pixelSize: 10
            color: Theme.muted
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: chart.hoverDate !== ""
            spacing: 6
            Text {
                text: chart.hoverDate
                font.pixelSize: 12
                color: Theme.muted
            }
            Text {
                text: chart.hoverValue
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.ink
            }
        }
    }

    Row {
        id: columns
        width: chart.width
        height: 132
        spacing: chart.spacingBetween
        readonly property real columnWidth: chart.bars.length > 0
            ? (width - (chart.bars.length - 1) * spacing) / chart.bars.length : 0
        Repeater {
            model: chart.bars.map((bar, index) => ({ chart: chart, columns: columns, bar: bar, index: index }))
            Item {
                id: day
                required property var modelData
                readonly property var bar: modelData.bar
                readonly property int index: modelData.index
                width: day.modelData.columns.columnWidth
                height: day.modelData.columns.height
                Accessible.role: Accessible.Graphic
                Accessible.name: day.modelData.chart.describe(day.index)
                Text {
                    id: label
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: day.bar.label
                    font.pixelSize: 9
                    color: Theme.muted
                }
                Rectangle {
                    anchors.bottom: label.top
                    anchors.bottomMargin: 4
                    width: parent.width
                    // Whole pixels, so every bar stands on the same line.
                    height: Math.round(day.bar.height)
                    radius: 2
                    color: day.bar.empty ? Theme.stroke : Theme.violet
                    Rectangle {
                        anchors.fill: parent
                        radius: 2
                        color: Theme.accent
                        opacity: day.modelData.chart.hovered === day.index ? 1 : 0
                        MotionBehavior on opacity { duration: Motion.hover }
                    }
                }
                HoverHandler {
                    onHoveredChanged: hovered ? day.modelData.chart.entered(day.index) : day.modelData.chart.exited(day.index)
                }
            }
        }
    }
}
