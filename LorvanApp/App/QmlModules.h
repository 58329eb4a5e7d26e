#pragma once
#include <QtQml/qqmlextensionplugin.h>

// The application's QML modules are static: each program that loads views names them once.
Q_IMPORT_QML_PLUGIN(Miravo_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Miravo_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Miravo_ViewsPlugin)
