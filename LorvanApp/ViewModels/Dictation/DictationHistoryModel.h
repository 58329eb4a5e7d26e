#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanCore/Dictation/DictationRecord.h"
#include "platform/foundation/DateFormat.h"

namespace LorvanApp {

// The rows of recent dictations: the text, the details line (application icon and name, time, word
// count, language) with the stage timings as its tooltip, and copy and delete.
class DictationHistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    // Each entry: {id, text, app, icon (a file URL or empty), time, fullDate, words, language, timings}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The fixed texts: "title", "empty", "copy", "copied", "delete".
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(LorvanApp::CopyFeedback* copyFeedback READ copyFeedback CONSTANT)

public:
    struct Formats {
        platform::DateFormat time;      // time only, shortened: "14:05" or "2:05 PM"
        platform::DateFormat fullDate;  // the complete date and the shortened time
        static Formats system();
    };

    DictationHistoryModel(CopyFeedback& copyFeedback, AppIconLookup& icons, Formats formats,
                          std::function<void(const platform::UUID&)> remove, QObject* parent = nullptr);

    void setRecords(std::vector<LorvanCore::DictationRecord> records);

    QVariantList rows() const { return rows_; }
    static QVariantMap labels();
    // "Hold Right Alt and speak; the text goes where you type."
    Q_INVOKABLE static QString hint(const QString& shortcut);
    CopyFeedback* copyFeedback() const { return &copyFeedback_; }

    Q_INVOKABLE void copy(const QString& id);
    // Removes only that entry, matched by its identifier.
    Q_INVOKABLE void remove(const QString& id);

Q_SIGNALS:
    void rowsChanged();

private:
    CopyFeedback& copyFeedback_;
    AppIconLookup& icons_;
    Formats formats_;
    std::function<void(const platform::UUID&)> remove_;
    std::vector<LorvanCore::DictationRecord> records_;
    QVariantList rows_;
};

}  // namespace LorvanApp
