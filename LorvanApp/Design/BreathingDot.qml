import QtQuick
import Miravo.Design

// The meeting is quiet: a muted dot breathing slowly.
Pulse {
    period: 3.2
    lowest: 0.3
    Rectangle {
        implicitWidth: 7
        implicitHeight: 7
        radius: 3.5
        color: Theme.muted
        opacity: 0.6
    }
}
