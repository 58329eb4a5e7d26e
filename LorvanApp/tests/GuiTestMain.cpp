#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "LorvanApp/App/QmlModules.h"

Q_IMPORT_QML_PLUGIN(Miravo_PreviewsPlugin)

// Tests of views need a GUI application; the offscreen platform needs no display.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
