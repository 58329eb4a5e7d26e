import QtQuick

// A recording is running: a red dot breathing between full and 35 % every two seconds.
Pulse {
    period: 2
    lowest: 0.35
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Recording")
    Rectangle {
        implicitWidth: 9
        implicitHeight: 9
        radius: 4.5
        color: Theme.danger
    }
}
