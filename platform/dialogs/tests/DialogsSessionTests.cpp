#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/FileChooserPortal.h"
#include "platform/foundation/testing/ScratchFolder.h"

// The dialogs against scripts/file-chooser-portal on the session's bus, which records each call's options
// and answers as told; and Qt's own dialogs, driven through their widgets, where no portal answers.

namespace {

namespace fs = std::filesystem;
using platform::Dialogs;

// Runs the event loop until `done` holds or a minute has passed.
bool eventually(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60'000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class FakePortal {
public:
    FakePortal() {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(
            {QString::fromStdString(platform::testing::sourceTree() + "/scripts/file-chooser-portal")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~FakePortal() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    bool ready() { return !await(QStringLiteral("ready")).isEmpty(); }
    // The answers to the calls that follow, taken before this returns.
    void answer(const QJsonObject& answer) {
        process_.write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        ASSERT_FALSE(await(QStringLiteral("set")).isEmpty()) << "the portal did not take its answer";
    }
    // The next report that has `key`, skipping others; empty when none comes within a minute.
    QJsonObject await(const QString& key) {
        QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            while (process_.canReadLine()) {
                const auto report = QJsonDocument::fromJson(process_.readLine()).object();
                if (report.contains(key)) return report;
            }
            if (process_.state() == QProcess::NotRunning) return {};
            process_.waitForReadyRead(100);
        }
        return {};
    }

private:
    QProcess process_;
};

QJsonArray bytes(const fs::path& folder) {
    QJsonArray list;
    for (const unsigned char c : folder.native()) list.append(c);
    list.append(0);
    return list;
}

// JSON as compact text, so that a failure reads well.
std::string text(const QJsonValue& value) {
    if (value.isString()) return value.toString().toStdString();
    // Wrapped, as a document holds only an array or an object, and unwrapped again.
    const auto json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
    return json.substr(1, json.size() - 2);
}

QString fileLink(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString();
}

Dialogs::Save exportRequest(const fs::path& folder, bool ticked) {
    return Dialogs::Save{"Export as PDF", "Acme renewal call.pdf", "pdf", folder, "Include the transcript", ticked};
}

class PortalDialogs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(portal.ready()) << "the file chooser portal did not start"; }
    platform::testing::ScratchFolder folder{"portal"};
    FakePortal portal;
};

TEST_F(PortalDialogs, TheSaveDialogsNameAndCheckBoxRoundTrip) {
    struct Case {
        std::optional<std::string> checkBox;
        bool ticked;
        QJsonArray answeredChoices;
        std::string answeredName;
        bool expectTicked;
        std::string expectName;
    };
    const Case cases[] = {
        {"Include the transcript", true, QJsonArray{QJsonValue(QJsonArray{"check", "false"})}, "Acme call.pdf", false,
         "Acme call.pdf"},
        {"Include the transcript", false, QJsonArray{QJsonValue(QJsonArray{"check", "true"})}, "It's 100% done.pdf",
         true, "It's 100% done.pdf"},
        // A name typed without the extension gets it; a portal that drops the choices keeps the box as it was.
        {"Include the transcript", true, {}, "Acme call", true, "Acme call.pdf"},
        {std::nullopt, false, {}, "Acme call.pdf", false, "Acme call.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answeredName);
        QJsonObject answer{{"response", 0}, {"uris", QJsonArray{fileLink(folder.path() / c.answeredName)}}};
        if (!c.answeredChoices.isEmpty()) answer["choices"] = c.answeredChoices;
        portal.answer(answer);
        auto request = exportRequest(folder.path(), c.ticked);
        request.checkBox = c.checkBox;
        std::optional<std::optional<Dialogs::Saved>> got;
        Dialogs::save(request, [&got](auto saved) { got = saved; });

        const auto call = portal.await(QStringLiteral("SaveFile"));
        ASSERT_FALSE(call.isEmpty()) << "the portal was not asked";
        const auto asked = call["SaveFile"].toObject();
        const auto options = asked["options"].toObject();
        EXPECT_EQ(text(asked["title"]), "Export as PDF");
        EXPECT_EQ(text(options["current_name"]), "Acme renewal call.pdf");
        EXPECT_EQ(text(options["current_folder"]), text(bytes(folder.path())));
        EXPECT_TRUE(call["handle"].toString().endsWith("/" + options["handle_token"].toString()));
        if (c.checkBox)
            EXPECT_EQ(text(options["choices"]),
                      text(QJsonArray{QJsonValue(
                          QJsonArray{"check", "Include the transcript", QJsonArray{}, c.ticked ? "true" : "false"})}));
        else EXPECT_FALSE(options.contains("choices"));

        ASSERT_TRUE(eventually([&] { return got.has_value(); })) << "no answer came";
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ((*got)->path.string(), (folder.path() / c.expectName).string());
        EXPECT_EQ((*got)->ticked, c.expectTicked);
    }
}

TEST_F(PortalDialogs, ACancelledOrFailedDialogGivesNoFile) {
    for (const int response : {1, 2}) {
        portal.answer({{"response", response}, {"uris", QJsonArray{fileLink(folder.path() / "x.pdf")}}});
        std::optional<std::optional<Dialogs::Saved>> saved;
        Dialogs::save(exportRequest(folder.path(), true), [&saved](auto answer) { saved = answer; });
        ASSERT_TRUE(eventually([&] { return saved.has_value(); })) << "no answer came";
        EXPECT_FALSE(saved->has_value()) << response;

        std::optional<std::optional<fs::path>> chosen;
        Dialogs::chooseFolder({"Choose", "Vault", {}}, [&chosen](auto answer) { chosen = answer; });
        ASSERT_TRUE(eventually([&] { return chosen.has_value(); })) << "no answer came";
        EXPECT_FALSE(chosen->has_value()) << response;
    }
}

TEST_F(PortalDialogs, TheFolderChooserReturnsTheFolder) {
    const fs::path vault = folder.path() / "My vault" / "customers";
    fs::create_directories(vault);
    portal.answer({{"response", 0}, {"uris", QJsonArray{fileLink(vault)}}});
    std::optional<std::optional<fs::path>> chosen;
    Dialogs::chooseFolder({"Choose", "The folder in your Obsidian vault that holds your customers.", folder.path()},
                          [&chosen](auto answer) { chosen = answer; });
    const auto call = portal.await(QStringLiteral("OpenFile"));
    ASSERT_FALSE(call.isEmpty()) << "the portal was not asked";
    const auto asked = call["OpenFile"].toObject();
    const auto options = asked["options"].toObject();
    EXPECT_EQ(text(asked["title"]), "The folder in your Obsidian vault that holds your customers.");
    EXPECT_EQ(text(options["directory"]), "true");
    EXPECT_EQ(text(options["accept_label"]), "Choose");
    EXPECT_EQ(text(options["current_folder"]), text(bytes(folder.path())));
    ASSERT_TRUE(eventually([&] { return chosen.has_value(); })) << "no answer came";
    EXPECT_EQ(chosen->value_or("").string(), vault.string());
}

// Qt's own dialog, answered through its widgets once it is up: the check box must be beneath it.
void whenQtDialogShows(std::function<void(QFileDialog&)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        // selectFile() leaves the name field as it is while the field has the focus, which it gets once
        // the window is activated: before or after this moment, as the machine's load has it.
        if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
        act(*dialog);
    });
    poll->start(20);
}

// Without a portal, or with one whose file chooser refuses, Qt's own dialogs ask.
TEST(QtDialogs, WithoutAWorkingPortalQtsOwnDialogsAsk) {
    for (const bool portalRefuses : {false, true}) {
        SCOPED_TRACE(portalRefuses ? "a refusing portal" : "no portal");
        platform::testing::ScratchFolder folder{"qt-dialogs"};
        std::optional<FakePortal> portal;
        if (portalRefuses) {
            portal.emplace();
            ASSERT_TRUE(portal->ready());
            portal->answer({{"refuse", true}});
        }
        EXPECT_EQ(platform::FileChooserPortal::available(), portalRefuses);

        QString boxText;
        whenQtDialogShows([&](QFileDialog& dialog) {
            if (auto* box = dialog.findChild<QCheckBox*>()) {
                boxText = box->text();
                box->setChecked(!box->isChecked());
            }
            dialog.selectFile(QString::fromStdString((folder.path() / "Acme call").string()));
            static_cast<QDialog&>(dialog).accept();  // public there, the file dialog's own runs
        });
        std::optional<std::optional<Dialogs::Saved>> saved;
        Dialogs::save(exportRequest(folder.path(), true), [&saved](auto answer) { saved = answer; });
        ASSERT_TRUE(eventually([&] { return saved.has_value(); })) << "no answer came";
        EXPECT_EQ(boxText.toStdString(), "Include the transcript");
        ASSERT_TRUE(saved->has_value());
        EXPECT_EQ((*saved)->path.string(), (folder.path() / "Acme call.pdf").string());
        EXPECT_FALSE((*saved)->ticked);

        const fs::path vault = folder.path() / "vault";
        fs::create_directories(vault);
        whenQtDialogShows([&](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString(vault.string()));
            static_cast<QDialog&>(dialog).accept();  // public there, the file dialog's own runs
        });
        std::optional<std::optional<fs::path>> chosen;
        Dialogs::chooseFolder({"Choose", "Vault", folder.path()}, [&chosen](auto answer) { chosen = answer; });
        ASSERT_TRUE(eventually([&] { return chosen.has_value(); })) << "no answer came";
        EXPECT_EQ(chosen->value_or("").string(), vault.string());
    }
}

}  // namespace

// Qt's dialogs need a widget application; the offscreen platform needs no display.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
