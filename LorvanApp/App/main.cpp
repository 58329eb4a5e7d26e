#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVariantMap>

#include <iostream>
#include <string>
#include <vector>

#include "LorvanApp/App/CommandLineRoot.h"
#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/App/DisplayCheck.h"
#include "LorvanApp/App/QmlModules.h"

int main(int argc, char* argv[]) {
    std::vector<std::string> arguments(argv, argv + argc);
    // Command-line jobs run without a display: the GUI application object exists only for the UI.
    if (auto status = LorvanApp::runCommandLine(arguments, std::cout, std::cerr, LorvanApp::commandLineSetup()))
        return *status;

    if (auto problem = LorvanApp::missingDisplay()) {
        std::cerr << *problem << std::flush;
        return 1;
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Miravo");
    QGuiApplication::setOrganizationDomain("miravo.app");
    LorvanApp::CompositionRoot root;
    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.setInitialProperties({{"viewModel", QVariant::fromValue(&root.mainWindow())}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Views/Main.qml")));
    return app.exec();
}
