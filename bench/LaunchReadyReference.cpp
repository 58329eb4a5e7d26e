// The reference of the launch benchmark: the smallest Qt Quick program that shows one window, ending
// as soon as its event loop is idle after the window was made. With "controls" the window holds a few
// Qt Quick Controls with text instead (a heading, buttons, a field, a switch and a list of rows): what
// any window of controls loads, its styles and its fonts.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    const bool controls = argc > 1 && std::strcmp(argv[1], "controls") == 0;
    engine.loadData(controls ? R"qml(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts
Window {
    visible: true; width: 1100; height: 720
    ColumnLayout {
        anchors.fill: parent; anchors.margins: 24; spacing: 8
        Label { text: "Good afternoon"; font.pixelSize: 28; font.bold: true }
        RowLayout {
            Button { text: "Dictate" }
            Button { text: "Record meeting" }
            TextField { placeholderText: "Search" }
            Switch { text: "Hide" }
        }
        ListView {
            Layout.fillWidth: true; Layout.fillHeight: true; model: 20
            delegate: ItemDelegate {
                required property int index
                width: ListView.view.width; text: "Send the revised budget to Ben by Thursday " + index
            }
        }
    }
}
)qml"
                             : "import QtQuick\nimport QtQuick.Window\nWindow { visible: true; width: 1100; height: 720 }");
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = app.exec();
    std::_Exit(engine.rootObjects().isEmpty() ? 1 : status);
}
