/*
 * Keeps which tab of the settings form is open and hands out the three models its pages show. The
 * tab travels as its raw text and is looked up in allTabs both ways, so that table alone decides
 * which names exist and their order.
 */
#include "LorvanApp/ViewModels/Settings/SettingsFormModel.h"

#include <algorithm>

namespace LorvanApp {

SettingsFormModel::SettingsFormModel(DictationSettingsModel& dictation, MeetingSettingsModel& meetings,
                                     PermissionsModel& permissions, QObject* parent)
    : QObject(parent), dictation_(dictation), meetings_(meetings), permissions_(permissions) {}

// The search cannot miss: allTabs has an entry for each Tab, and tab_ only takes values from it,
// so entry needs no check.
QString SettingsFormModel::tab() const {
    const auto entry = std::find_if(allTabs.begin(), allTabs.end(), [this](const TabEntry& e) { return e.tab == tab_; });
    return QString::fromUtf8(entry->raw.data(), qsizetype(entry->raw.size()));
}

void SettingsFormModel::setTab(const QString& raw) {
    const std::string wanted = raw.toStdString();
    const auto entry =
        std::find_if(allTabs.begin(), allTabs.end(), [&wanted](const TabEntry& e) { return e.raw == wanted; });
    // Choosing the open tab again sends no signal.
    if (entry == allTabs.end() || entry->tab == tab_) return;
    tab_ = entry->tab;
    Q_EMIT tabChanged();
}

QVariantList SettingsFormModel::tabs() {
    QVariantList list;
    for (const auto& entry : allTabs)
        list.append(QVariantMap{{"id", QString::fromUtf8(entry.raw.data(), qsizetype(entry.raw.size()))},
                                {"title", QString::fromUtf8(entry.title.data(), qsizetype(entry.title.size()))}});
    return list;
}

QVariantMap SettingsFormModel::texts() {
    return {{"title", QStringLiteral("Settings")},
            {"permissionsCaption", QStringLiteral("Models, the endpoint and the formatting prompt are on the Models "
                                                  "screen.")}};
}

// Read on each showing, since microphones may come and go in between.
void SettingsFormModel::shown() {
    dictation_.refreshMicrophones();
}

}  // namespace LorvanApp
