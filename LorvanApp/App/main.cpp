#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include <iostream>
#include <string>
#include <vector>

#include "LorvanApp/App/CommandLineRoot.h"

int main(int argc, char* argv[]) {
    std::vector<std::string> arguments(argv, argv + argc);
    // Command-line jobs run without a display: the GUI application object exists only for the UI.
    if (auto status = LorvanApp::runCommandLine(arguments, std::cout, std::cerr, LorvanApp::commandLineSetup())) return *status;

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Miravo");
    QGuiApplication::setOrganizationDomain("miravo.app");
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Miravo/Views/Main.qml")));
    return app.exec();
}
