#include <QApplication>
#include <QQmlApplicationEngine>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "LorvanApp/App/ApplicationShell.h"
#include "LorvanApp/App/CommandLineRoot.h"
#include "LorvanApp/App/CompositionRoot.h"
#include "LorvanApp/App/DisplayCheck.h"
#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/Design/ScreenReaderWatch.h"
#include "LorvanApp/Previews/DesignPreviews.h"

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the application the way its Quit command does: the handler only
// wakes the event loop, which runs the termination steps.
void quitOnTerminationSignals(QCoreApplication& app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A program that stops reading what we write to it (a clipboard reader piped into `head`, a child that
    // exited) must fail that write, not end a dictation or a meeting being recorded.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv, argv + argc);
    // Command-line jobs run without a display: the GUI application object exists only for the UI.
    auto setup = LorvanApp::commandLineSetup();
    setup.designPreviews = LorvanApp::DesignPreviews::render;
    if (auto status = LorvanApp::runCommandLine(arguments, std::cout, std::cerr, setup)) return *status;

    if (auto problem = LorvanApp::missingDisplay()) {
        std::cerr << *problem << std::flush;
        return 1;
    }

    // Given to Qt as its own argument, which the programs it starts do not inherit as they would a variable.
    std::vector<char*> qtArguments(argv, argv + argc);
    std::string platformOption = "-platform", platformName;
    if (auto platform = LorvanApp::windowPlatform()) {
        platformName = *platform;
        qtArguments.insert(qtArguments.begin() + 1, {platformOption.data(), platformName.data()});
    }
    int qtArgumentCount = static_cast<int>(qtArguments.size());
    LorvanApp::ScreenReaderWatch::prepare();
    qtArguments.push_back(nullptr);
    QApplication app(qtArgumentCount, qtArguments.data());
    QApplication::setApplicationName("Miravo");
    QApplication::setOrganizationDomain("miravo.app");
    QApplication::setDesktopFileName("miravo");
    // The application lives in the tray: closing its windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);

    LorvanApp::CompositionRoot root;
    QQmlApplicationEngine engine;
    // Where the application's QML modules live (Qt 6.4 does not look there by itself): without it a
    // view sees the types of the modules it imports only by chance.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    LorvanApp::ApplicationShell::Options options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].starts_with("miravo:") || arguments[i].starts_with("lorvan:"))
            options.links.push_back(arguments[i]);
    }
    LorvanApp::ApplicationShell shell(root, engine, options);
    QObject::connect(
        &shell, &LorvanApp::ApplicationShell::mainWindowFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    // The desktop session is ending: end as the Quit command does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [](QSessionManager&) { QCoreApplication::quit(); });
    // For the launch benchmark: end once the launch has run and the event loop has nothing left to do.
    if (std::getenv("MIRAVO_QUIT_WHEN_READY")) {
        auto* idle = new QTimer(&app);
        QObject::connect(idle, &QTimer::timeout, &app, [&shell] {
            if (shell.launchFinished()) QCoreApplication::quit();
        });
        idle->start(0);
    }
    shell.start();
    const int status = app.exec();
    shell.runTerminationSteps();
    // At once, as the platform's remaining teardown has nothing to add and could hang on services.
    std::_Exit(status);
}
