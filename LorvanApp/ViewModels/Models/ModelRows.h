#pragma once
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Services/AppBundle.h"

// The pieces of a Models pane row as the views read them.
namespace LorvanApp::ModelRows {

inline QVariantMap badge(const QString& text, bool orange = false) {
    return {{"text", text}, {"orange", orange}};
}

inline QVariantMap fact(const char* symbol, const QString& text) {
    return {{"symbol", QString::fromLatin1(symbol)}, {"text", text}};
}

// The host of an endpoint's URL, or the whole text when it has none or does not parse.
inline QString hostOf(const std::string& url) {
    const QUrl parsed(toQString(url));
    return parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : toQString(url);
}

inline QStringList textList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts) list.append(platformText(text));
    return list;
}

// Where Parakeet's converted bundle goes, for a hub that publishes it in a form this runtime cannot read;
// the setup's model step and the Models pane say it alike.
inline QString parakeetBundleHint(const std::string& folder) {
    return QStringLiteral(
               "The hub publishes Parakeet compiled for another platform, which Miravo cannot read here. It runs "
               "from its converted bundle, folders holding model.onnx, in ") +
           toQString(folder) + QStringLiteral(" (") + QString::fromStdString(LorvanCore::AppBundle::modelsManual()) +
           QStringLiteral(").");
}

}  // namespace LorvanApp::ModelRows
