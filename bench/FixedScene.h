#pragma once
// The reference a view benchmark measures a page against: the same page built from the same controls
// with the texts its model gave fixed in the scene, so what the ratio shows is the model's share.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QtGlobal>

#include <cstdio>

#include "BenchReport.h"
#include "SceneItems.h"
#include "LorvanApp/Previews/OffscreenScene.h"

namespace miravo::bench {

// A value as a JavaScript literal: the one element of a JSON array, without its brackets.
inline QString jsLiteral(const QVariant& value) {
    const auto array = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A page's QML as the views module holds it, such as "Recorded/RecordedMeetingPage.qml".
inline QString viewSource(const QString& path) {
    QFile file(QStringLiteral(":/qt/qml/Miravo/Views/") + path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// `source` with each read of a property of `model` through `reader` (such as "page.screen") replaced
// by the value it gives now, and so on into the objects it holds, to `depth` levels. Assignments and
// calls stay, as do values a literal cannot hold: handlers still reach the model, and a control handed
// the model object itself (a list model, a row that asks it) still reads it as it draws.
inline QString withFixedReads(QString source, const QString& reader, const QObject& model, int depth = 2) {
    const QMetaObject& meta = *model.metaObject();
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QString path = reader + QLatin1Char('.') + QString::fromLatin1(property.name());
        const QVariant value = property.read(&model);
        if (value.metaType().flags() & QMetaType::PointerToQObject) {
            if (const QObject* held = value.value<QObject*>(); held && depth > 1)
                source = withFixedReads(std::move(source), path, *held, depth - 1);
            continue;
        }
        const QJsonValue json = QJsonValue::fromVariant(value);
        if (json.isNull() && !value.isNull()) continue;
        // Not a longer name, a member of another object, a call, or the left side of an assignment.
        const QRegularExpression read(QStringLiteral("(?<![\\w.])") + QRegularExpression::escape(path) +
                                      QStringLiteral("(?![\\w(])(?!\\s*=(?!=))"));
        source.replace(read, QLatin1Char('(') + jsLiteral(value) + QLatin1Char(')'));
    }
    return source;
}

// The page's source made to load from outside its module: the module itself imported, as a file of its
// folder has it without saying so.
inline QString outsideItsModule(QString source) {
    const qsizetype firstImport = source.indexOf(QStringLiteral("import "));
    if (firstImport >= 0 && !source.contains(QStringLiteral("import Miravo.Views\n")))
        source.insert(firstImport, QStringLiteral("import Miravo.Views\n"));
    return source;
}

// A fixed page as a file of a folder of its own, so each engine loads it compiled from the disk cache
// after the first, as the page itself comes compiled with the application: text handed to the engine
// would be compiled again in every scene. `scene` is the source that makes it, with `rootProperties`;
// `beside` are files the page loads by name from its folder.
class FixedPage {
public:
    explicit FixedPage(const QString& page, const QString& rootProperties = {},
                       const QMap<QString, QString>& beside = {}) {
        // The compiled copies go with the folder rather than into the user's cache, one more each run.
        if (!qEnvironmentVariableIsSet("QML_DISK_CACHE_PATH"))
            qputenv("QML_DISK_CACHE_PATH", folder_.filePath(QStringLiteral("compiled")).toUtf8());
        if (!write(QStringLiteral("FixedPage.qml"), page)) return;
        for (auto file = beside.begin(); file != beside.end(); ++file)
            if (!write(file.key(), file.value())) return;
        scene_ = QStringLiteral("import %1\nFixedPage { %2 }\n")
                     .arg(jsLiteral(QUrl::fromLocalFile(folder_.path()).toString()), rootProperties);
    }
    // Empty when a file could not be written.
    const QString& scene() const { return scene_; }

private:
    bool write(const QString& name, const QString& source) {
        QFile file(folder_.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(source.toUtf8()) >= 0;
    }

    QTemporaryDir folder_;
    QString scene_;
};

// Builds `source` offscreen and draws its first frame, counting the items it built; false when it gave
// no frame. What the engine reported goes to standard error the first time: a reference that warns
// may have lost part of its page.
inline bool drawScene(const QString& source, const QVariantMap& properties, SceneItems& built) {
    LorvanApp::OffscreenScene scene(source, properties, {.dark = false, .reduceMotion = true});
    const QImage frame = scene.grab();
    built = SceneItems::of(scene.window());
    static QSet<QString> reported;
    if (!scene.problems().isEmpty() && !reported.contains(source)) {
        reported.insert(source);
        std::fprintf(stderr, "%s\n", qPrintable(scene.problems().join(QLatin1Char(10))));
    }
    return !frame.isNull();
}

// The page's CPU seconds over its reference's, each side's fastest of `rounds` in which the two are drawn
// in turn: a benchmark's repetitions run one after another, so a change of the machine's load between
// the two sides would weigh on one of them alone.
template <class Page, class Reference>
double ratioInTurns(Page&& page, Reference&& reference, int rounds = 10) {
    const auto figures = alternatingFastest(rounds, page, reference);
    return figures.first / figures.second;
}

}  // namespace miravo::bench
