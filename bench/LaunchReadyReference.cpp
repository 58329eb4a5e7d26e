// The reference of the launch benchmark: the smallest Qt Quick program that shows one window, ending
// as soon as its event loop is idle after the window was made.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <cstdlib>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Window\nWindow { visible: true; width: 1100; height: 720 }");
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = app.exec();
    std::_Exit(engine.rootObjects().isEmpty() ? 1 : status);
}
