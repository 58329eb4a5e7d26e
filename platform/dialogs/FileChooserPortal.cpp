/*
 * Puts file chooser questions to the desktop portal over the session bus. Each question fills a
 * map of options and hands it to ask, which creates a PortalRequest; that object makes the call,
 * waits for the Response signal, passes the answer on and deletes itself. An answer without a
 * value means the question could not be put, while a response carries the portal's outcome, URIs
 * and choices. Requests belong to the application object and depend on its event loop. The
 * structures the portal expects are registered with Qt before the first call.
 */
#include "platform/dialogs/FileChooserPortal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QRandomGenerator>
#include <QUrl>

#include "platform/log/SystemLog.h"

// The portal's structures: an option or an answered choice (ss), and a choice offered (ssa(ss)s).
struct PortalPair {
    QString id, label;
};
// With an empty list of options the choice is a check box, and initial is then "true" or "false".
struct PortalChoice {
    QString id, label;
    QList<PortalPair> options;
    QString initial;
};
Q_DECLARE_METATYPE(PortalPair)
Q_DECLARE_METATYPE(PortalChoice)

QDBusArgument& operator<<(QDBusArgument& out, const PortalPair& pair) {
    // The fields go out in the order of the signature (ss); another order would still marshal, but
    // swap their meaning.
    out.beginStructure();
    out << pair.id << pair.label;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalPair& pair) {
    in.beginStructure();
    in >> pair.id >> pair.label;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const PortalChoice& choice) {
    out.beginStructure();
    // The list of options is written through the operator for PortalPair above.
    out << choice.id << choice.label << choice.options << choice.initial;
    out.endStructure();
    return out;
}
// Choices are sent here and not read back, but qDBusRegisterMetaType needs both operators.
const QDBusArgument& operator>>(const QDBusArgument& in, PortalChoice& choice) {
    in.beginStructure();
    in >> choice.id >> choice.label >> choice.options >> choice.initial;
    in.endStructure();
    return in;
}

namespace platform {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

const SystemLog& log() {
    static const SystemLog log("Miravo", "Dialogs");
    return log;
}

// The static initializer runs once, however many questions are asked. Qt cannot marshal these
// types in a message until they are registered.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalPair>();
        qDBusRegisterMetaType<QList<PortalPair>>();
        qDBusRegisterMetaType<PortalChoice>();
        qDBusRegisterMetaType<QList<PortalChoice>>();
        return true;
    }();
    (void)registered;
}

// The portal reads folders as bytes with the terminating NUL.
QByteArray folderBytes(const std::filesystem::path& folder) {
    // c_str() has the NUL right after the last character, so one byte more than the size may be
    // read: "/tmp" gives 5 bytes.
    return QByteArray(folder.c_str(), static_cast<qsizetype>(folder.native().size()) + 1);
}

// Inside a map of variants, lists of structures arrive still packed as a QDBusArgument, while
// simple types such as string lists arrive converted. A missing key gives an invalid variant, and
// so an empty T.
template <typename T>
T fromDBus(const QVariant& value) {
    if (value.canConvert<QDBusArgument>() && value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<T>(value.value<QDBusArgument>());
    return value.value<T>();
}

}  // namespace

// One question to the portal. It listens on the request's object before the call goes out, so an answer
// that comes at once is not missed; the object it is told in the reply (older portals choose their own)
// replaces the expected one.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // The application as parent deletes a request that is still unanswered when the program ends.
    PortalRequest(QDBusConnection bus, FileChooserPortal::Answered answered)
        : QObject(QCoreApplication::instance()), bus_(std::move(bus)), answered_(std::move(answered)) {}

    void ask(const QString& method, const QString& parentWindow, const QString& title, QVariantMap options) {
        static unsigned counter = 0;
        // The counter keeps tokens apart within this process, and the random number makes them
        // hard to hit by chance.
        const QString token = QStringLiteral("miravo%1_%2").arg(++counter).arg(QRandomGenerator::global()->generate());
        options.insert(QStringLiteral("handle_token"), token);
        // The portal derives the request's path from the caller's unique name without its colon
        // and with dots replaced: ":1.42" becomes "1_42", giving ".../request/1_42/" and the
        // token.
        QString sender = bus_.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        listen(portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);

        // A portal that goes away mid-question never answers.
        auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(FileChooserPortal::service), bus_,
                                                QDBusServiceWatcher::WatchForUnregistration, this);
        // Ends the question with a response that holds no URI, not with an empty optional, so
        // Dialogs treats it as no choice and does not open Qt's dialog.
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { finish(FileChooserPortal::Response{}); });

        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(FileChooserPortal::service), portalPath,
                                                           chooserInterface, method);
        call << parentWindow << title << options;
        auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* reply) {
            // Deleted later, since the watcher is still emitting the signal that runs this code.
            reply->deleteLater();
            QDBusPendingReply<QDBusObjectPath> handle = *reply;
            if (handle.isError()) {
                log().error("the file chooser portal refused the dialog: " + handle.error().message().toStdString());
                // The empty optional tells the caller that no dialog was shown, so it can ask in
                // another way.
                finish(std::nullopt);
                return;
            }
            if (const QString path = handle.value().path(); path != path_) {
                // Must come before listen, which overwrites the path_ that unlisten needs to
                // remove the old match.
                unlisten();
                listen(path);
            }
        });
    }

public Q_SLOTS:
    // The parameter types have to agree with the SLOT strings in listen and unlisten, which find
    // this slot by its signature.
    void response(uint code, const QVariantMap& results) {
        FileChooserPortal::Response response;
        // Codes 0 to 2 map straight onto the enumerators of the same value; a code such as 7
        // becomes other.
        response.outcome =
            code <= 2 ? static_cast<FileChooserPortal::Outcome>(code) : FileChooserPortal::Outcome::other;
        for (const auto& uri : fromDBus<QStringList>(results.value(QStringLiteral("uris"))))
            response.uris.push_back(uri.toStdString());
        // An answered choice is a pair of id and value, so label holds the value here, "true" or
        // "false" for a check box. If an id came twice, the last would stay.
        for (const auto& choice : fromDBus<QList<PortalPair>>(results.value(QStringLiteral("choices"))))
            response.choices[choice.id.toStdString()] = choice.label.toStdString();
        finish(std::move(response));
    }

private:
    void listen(const QString& path) {
        path_ = path;
        bus_.connect(QString::fromLatin1(FileChooserPortal::service), path_, requestInterface,
                     QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }
    void unlisten() {
        bus_.disconnect(QString::fromLatin1(FileChooserPortal::service), path_, requestInterface,
                        QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    }

    // Answered once, from the event loop rather than from inside this object's slots: the answer may
    // open a modal dialog of its own, during which this object is deleted.
    void finish(std::optional<FileChooserPortal::Response> response) {
        // A second ending, such as the service vanishing after the response but before the
        // deferred deletion, is ignored here.
        if (!answered_) return;
        unlisten();
        // The receiver is the application and not this object, so the queued answer still runs
        // after this object is deleted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answered = std::move(answered_), response = std::move(response)] { answered(response); },
            Qt::QueuedConnection);
        // A moved-from std::function may hold anything, so it is emptied explicitly for the check
        // at the top.
        answered_ = nullptr;
        deleteLater();
    }

    QDBusConnection bus_;
    FileChooserPortal::Answered answered_;
    QString path_;
};

// True when the portal is running, or when the bus could start it on the first call. These are
// blocking calls to the bus; one that fails yields false or an empty list, and so counts as no
// portal.
bool FileChooserPortal::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString name = QString::fromLatin1(service);
    if (bus.interface()->isServiceRegistered(name).value()) return true;
    return bus.interface()->activatableServiceNames().value().contains(name);
}

namespace {

void ask(const QString& method, const std::string& parentWindow, const std::string& title, QVariantMap options,
         FileChooserPortal::Answered answered) {
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a bus the callback runs before ask returns, unlike the answers of a
        // PortalRequest, which are queued.
        answered(std::nullopt);
        return;
    }
    // Nothing else keeps this pointer: the request deletes itself in finish.
    auto* request = new PortalRequest(bus, std::move(answered));
    request->ask(method, QString::fromStdString(parentWindow), QString::fromStdString(title), std::move(options));
}

}  // namespace

void FileChooserPortal::saveFile(const Save& request, Answered answered) {
    QVariantMap options;
    options.insert(QStringLiteral("modal"), true);
    // An empty name or folder is left out, so the portal uses its own default instead of an empty
    // value.
    if (!request.name.empty()) options.insert(QStringLiteral("current_name"), QString::fromStdString(request.name));
    if (!request.folder.empty()) options.insert(QStringLiteral("current_folder"), folderBytes(request.folder));
    if (const auto& box = request.checkBox)
        options.insert(
            QStringLiteral("choices"),
            QVariant::fromValue(QList<PortalChoice>{{QString::fromStdString(box->id),
                                                     QString::fromStdString(box->label),
                                                     {},
                                                     box->ticked ? QStringLiteral("true") : QStringLiteral("false")}}));
    ask(QStringLiteral("SaveFile"), request.parentWindow, request.title, std::move(options), std::move(answered));
}

void FileChooserPortal::openFolder(const Folder& request, Answered answered) {
    QVariantMap options;
    options.insert(QStringLiteral("modal"), true);
    // Turns the portal's OpenFile method into a choice of folders.
    options.insert(QStringLiteral("directory"), true);
    options.insert(QStringLiteral("multiple"), false);
    if (!request.accept.empty()) options.insert(QStringLiteral("accept_label"), QString::fromStdString(request.accept));
    if (!request.folder.empty()) options.insert(QStringLiteral("current_folder"), folderBytes(request.folder));
    ask(QStringLiteral("OpenFile"), request.parentWindow, request.title, std::move(options), std::move(answered));
}

std::optional<std::filesystem::path> FileChooserPortal::localPath(const std::string& uri) {
    const QUrl url(QString::fromStdString(uri));
    if (!url.isLocalFile()) return std::nullopt;
    return std::filesystem::path(url.toLocalFile().toStdString());
}

}  // namespace platform

#include "FileChooserPortal.moc"
