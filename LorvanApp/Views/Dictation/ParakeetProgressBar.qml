import QtQuick
import Miravo.Design

// The progress of the on-device speech model's download and first preparation, full or compact:
// nothing while idle, a bar with its figures while downloading, a working sign while preparing.
Item {
    id: root
    property string stage: "idle"  // "idle", "downloading" or "preparing"
    property real fraction: 0
    property bool compact: false
    property string displayName: "Parakeet Ultra"
    property real approximateBytes: 630000000

    readonly property bool downloading: stage === "downloading"
    readonly property bool preparing: stage === "preparing"

    implicitWidth: compact ? compactRow.implicitWidth : 320
    implicitHeight: compact ? compactRow.implicitHeight : full.implicitHeight
    visible: downloading || preparing

    Row {
        id: compactRow
        visible: root.compact
        spacing: 6
        Item {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.downloading
            width: 70
            height: 4
            Rectangle { anchors.fill: parent; radius: 2; color: Theme.stroke }
            Rectangle {
                width: parent.width * Math.min(1, Math.max(0, root.fraction))
                height: parent.height
                radius: 2
                color: Theme.accent
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.downloading
            text: DesignRules.percentText(root.fraction)
            font.pixelSize: 10
            color: Theme.muted
        }
        PillProgressIndicator {
            visible: root.preparing
            color: Theme.accent
        }
    }

    Column {
        id: full
        visible: !root.compact
        width: root.width
        spacing: 4
        Item {
            width: parent.width
            height: 4
            clip: true
            Rectangle { anchors.fill: parent; radius: 2; color: Theme.stroke }
            Rectangle {
                visible: root.downloading
                width: parent.width * Math.min(1, Math.max(0, root.fraction))
                height: parent.height
                radius: 2
                color: Theme.accent
                MotionBehavior on width { duration: Motion.state }
            }
            // Indeterminate: a segment that travels along the track.
            Rectangle {
                id: travelling
                visible: root.preparing
                width: parent.width * 0.3
                height: parent.height
                radius: 2
                color: Theme.accent
                NumberAnimation on x {
                    running: root.preparing && !Appearance.reduceMotion
                    from: -travelling.width
                    to: full.width
                    duration: Theme.shimmerSweep
                    loops: Animation.Infinite
                }
            }
        }
        Text {
            width: parent.width
            text: root.downloading ? DesignRules.downloadText(root.displayName, root.fraction, root.approximateBytes)
                                   : DesignRules.preparingModelText()
            font.pixelSize: 11
            color: Theme.muted
            wrapMode: Text.Wrap
        }
    }
}
