#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "LorvanApp/ViewModels/Bridge/PublishedBridge.h"
#include "LorvanCore/Settings/AppSettingsTable.h"

namespace LorvanCore {
class AppSettings;
}

// The Qt type of each setting views bind to directly, by the row's kind. Composite settings
// (endpoints, vocabulary, filings, folders, dates) get view models of their own.
#define LORVAN_QT_ROW(kind, Type, name, Name, keyMember, key, fallback, effect) LORVAN_QT_ROW_##kind(name, Name)
#define LORVAN_QT_ROW_boolean(name, Name) LORVAN_QT(bool, name, Name)
#define LORVAN_QT_ROW_typedBool(name, Name) LORVAN_QT(bool, name, Name)
#define LORVAN_QT_ROW_typedInt(name, Name) LORVAN_QT(qint64, name, Name)
#define LORVAN_QT_ROW_text(name, Name) LORVAN_QT(QString, name, Name)
#define LORVAN_QT_ROW_converted(name, Name) LORVAN_QT(QString, name, Name)
#define LORVAN_QT_ROW_flag(name, Name)
#define LORVAN_QT_ROW_json(name, Name)
#define LORVAN_QT_ROW_jsonOrRemove(name, Name)
#define LORVAN_QT_ROW_endpoints(name, Name)
#define LORVAN_QT_ROW_date(name, Name)
#define LORVAN_QT_ROW_textLists(name, Name)

namespace LorvanApp {

// The settings as notifying properties, one per scalar setting of the settings list, generated from
// that list. Reading gives the value held; writing assigns the setting (which stores it); a change
// made anywhere, here or below, notifies once the value differs from the one the property held.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")

#define LORVAN_QT(QtType, name, Name) Q_PROPERTY(QtType name READ name WRITE set##Name NOTIFY name##Changed)
    LORVAN_APP_SETTINGS(LORVAN_QT_ROW)
#undef LORVAN_QT

public:
    explicit SettingsViewModel(LorvanCore::AppSettings& settings, QObject* parent = nullptr);

#define LORVAN_QT(QtType, name, Name) \
    QtType name() const {             \
        return name##_;               \
    }                                 \
    void set##Name(const QtType& value);
    LORVAN_APP_SETTINGS(LORVAN_QT_ROW)
#undef LORVAN_QT

Q_SIGNALS:
#define LORVAN_QT(QtType, name, Name) void name##Changed();
    LORVAN_APP_SETTINGS(LORVAN_QT_ROW)
#undef LORVAN_QT

private:
    LorvanCore::AppSettings& settings_;
#define LORVAN_QT(QtType, name, Name) QtType name##_{};
    LORVAN_APP_SETTINGS(LORVAN_QT_ROW)
#undef LORVAN_QT
    PublishedBridge bridge_{this};
};

}  // namespace LorvanApp
