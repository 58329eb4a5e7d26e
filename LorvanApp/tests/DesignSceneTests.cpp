#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QDirIterator>
#include <QFile>
#include <QJSValue>
#include <QRegularExpression>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqml.h>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "LorvanApp/Design/QuestionWindow.h"
#include "LorvanApp/Design/PreviewEnvironment.h"
#include "LorvanApp/Previews/OffscreenScene.h"
#include "LorvanApp/tests/SceneKeys.h"
#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using LorvanApp::DictationPillModel;
using LorvanApp::OffscreenScene;
using Status = DictationPillModel::Status;

QString designScene(const QString& body) {
    return "import QtQuick\nimport Miravo.Design\n" + body + "\n";
}

// The feature views built from the design module's parts (the pill, the progress and placeholder views).
QString viewScene(const QString& body) {
    return "import QtQuick\nimport Miravo.Design\nimport Miravo.Views\n" + body + "\n";
}

// How far apart two colours are, channel by channel.
int distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QRgb rgb(double r, double g, double b) {
    return qRgb(int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255)));
}

// Every QML file of the design module, made with sample values: none may fail or warn.
struct Component {
    QString file;
    QString source;
};

TEST(DesignModule, EveryComponentLoadsWithoutWarnings) {
    DictationPillModel model;
    model.setStatus(Status::Recording);
    const QVariantMap withModel{{"model", QVariant::fromValue(&model)}};
    const Component components[] = {
        {"Theme.qml", designScene("Rectangle { color: Theme.speakerHue(\"Ana\"); width: Theme.fontBody; height: 4 }")},
        {"Symbol.qml", designScene("Symbol { name: \"mic.fill\"; size: 24 }")},
        {"MotionBehavior.qml",
         designScene("Rectangle { width: 4; height: 4; color: Theme.ink; MotionBehavior on opacity {} }")},
        {"SoftShadow.qml", designScene("SoftShadow { width: 40; height: 20; radius: 6 }")},
        {"DictationPill.qml", viewScene("DictationPill {}")},
        {"PillLevelMeter.qml", viewScene("PillLevelMeter {}")},
        {"PillProgressIndicator.qml", viewScene("PillProgressIndicator {}")},
        {"Symbols.qml", designScene("Symbol { name: Symbols.glyph(\"xmark\") ? \"xmark\" : \"\"; size: 12 }")},
        {"SectionLabel.qml", designScene("SectionLabel { label: \"Decisions\" }")},
        {"ReadableColumn.qml", designScene("ReadableColumn { width: 300; maxWidth: 200; Text { text: \"column\" } }")},
        {"WindowBackground.qml", designScene("Item { width: 10; height: 10; WindowBackground {} }")},
        {"PageHeading.qml", designScene("PageHeading { title: \"Models\"; subtitle: \"Choose.\"; symbol: \"cpu\" }")},
        {"ButtonSurface.qml",
         designScene("ButtonSurface { outlined: true; contentItem: Text { text: \"x\"; padding: 8 } }")},
        {"QuietButton.qml", designScene("QuietButton { text: \"Export\"; prominent: true }")},
        {"PlainButton.qml", designScene("PlainButton { Text { text: \"Plain\"; padding: 8 } }")},
        {"QuestionCard.qml",
         designScene("QuestionCard { width: 400; message: \"Download the model?\"; detail: \"630 MB, once.\"; "
                     "acceptText: \"Download\"; rejectText: \"Not Now\" }")},
        {"MenuRow.qml", designScene("MenuRow { text: \"Row\" }")},
        {"MenuButton.qml", designScene("MenuButton { text: \"Parakeet Ultra\" }")},
        {"HoverHighlight.qml", designScene("HoverHighlight { selected: true; Text { text: \"Row\"; padding: 8 } }")},
        {"TabHighlight.qml", designScene("TabHighlight { Text { text: \"Tab\"; padding: 8 } }")},
        {"RowTint.qml", designScene("RowTint { Text { text: \"Row\"; padding: 8 } }")},
        {"PressableCard.qml", designScene("PressableCard { SoftCard { width: 60; height: 40 } }")},
        {"SoftCard.qml", designScene("SoftCard { width: 60; height: 40; lifted: true }")},
        {"CardSlice.qml", designScene("Column { width: 80; CardSlice { width: 80; height: 30; last: false } "
                                      "CardSlice { width: 80; height: 30; first: false; last: false } "
                                      "CardSlice { width: 80; height: 30; first: false } }")},
        {"ModelChoiceSurface.qml",
         designScene("ModelChoiceSurface { width: 200; selected: true; Text { text: \"Model\" } }")},
        {"MiravoField.qml", designScene("MiravoField { placeholderText: \"Address\" }")},
        {"MiravoPrimaryLabel.qml", designScene("MiravoPrimaryLabel { title: \"Save note\" }")},
        {"MiravoQuietLabel.qml", designScene("MiravoQuietLabel { title: \"Show in File Manager\" }")},
        {"SettingsSwitch.qml", designScene("SettingsSwitch { width: 300; label: \"Polish\"; checked: true }")},
        {"DisclosureGroup.qml", designScene("DisclosureGroup { width: 300; title: \"More\"; expanded: true; "
                                            "content: Component { Text { text: \"inside\" } } }")},
        {"MiravoPicker.qml", designScene("MiravoPicker { width: 260; title: \"English\"; choices: [\"auto\", "
                                         "\"english\", \"german\"]; selection: \"english\" }")},
        {"PickerField.qml", designScene("PickerField { width: 200; title: \"German\" }")},
        {"PickerMenuItem.qml", designScene("PickerMenuItem { title: \"German\"; current: true }")},
        {"HoverTip.qml", designScene("Item { width: 80; height: 20; HoverTip { visible: true; text: \"Settings\" } }")},
        {"FocusReturn.qml", designScene("Item { ContextMenu { id: menu } FocusReturn { popup: menu } }")},
        {"LazyHoverTip.qml",
         designScene("Item { width: 80; height: 20; LazyHoverTip { shown: true; text: \"Settings\" } }")},
        {"MenuEntry.qml", designScene("Column { width: 120; MenuEntry { width: 120; title: \"Delete\"; destructive: "
                                      "true } MenuEntry { width: 120; divider: true } }")},
        {"ContextMenu.qml",
         designScene("Item { width: 200; height: 120; ContextMenu { visible: true; entries: [{ title: \"Copy\", "
                     "run: () => {} }, { divider: true }, { title: \"Delete\", destructive: true, run: () => {} }] "
                     "} }")},
        {"PageTabs.qml", designScene("PageTabs { items: [\"English\", \"German\"]; selection: \"German\" }")},
        {"DocumentTabs.qml",
         designScene("DocumentTabs { items: [\"Dictation\", \"Meetings\"]; selection: \"Meetings\"; "
                     "working: item => item === \"Dictation\" }")},
        {"SegmentedTabs.qml", designScene("SegmentedTabs { items: [\"Week\", \"Month\"]; selection: \"Month\" }")},
        {"TurningStar.qml", designScene("TurningStar { size: 13 }")},
        {"SettingsCard.qml", designScene("SettingsCard { width: 300; title: \"Folders\"; Text { text: \"row\" } }")},
        {"SettingsRow.qml", designScene("SettingsRow { width: 300; title: \"Setup\"; detail: \"Once more.\"; "
                                        "QuietButton { text: \"Open\" } }")},
        {"Pulse.qml", designScene("Pulse { period: 3.2; lowest: 0.3; Rectangle { width: 7; height: 7 } }")},
        {"RecordingDot.qml", designScene("RecordingDot {}")},
        {"BreathingDot.qml", designScene("BreathingDot {}")},
        {"LiveClockUse.qml", designScene("Item { width: 4; height: 4; LiveClockUse { active: true } }")},
        {"InputLevelMeter.qml", designScene("InputLevelMeter { level: 0.5 }")},
        {"LevelBars.qml", designScene("LevelBars { level: 0.7; barHeight: 16 }")},
        {"TypingDots.qml", designScene("TypingDots { size: 5 }")},
        {"MeetingGlyph.qml", designScene("MeetingGlyph { size: 34 }")},
        {"SearchField.qml", designScene("SearchField { width: 200; placeholder: \"Search\"; text: \"mail\" }")},
        {"FocusRing.qml", designScene("Rectangle { width: 60; height: 20; FocusRing { target: parent } }")},
        {"ButtonBase.qml",
         designScene("ButtonBase { text: \"Base\"; contentItem: Text { text: \"Base\"; padding: 8 } }")},
        {"ButtonBehavior.qml", designScene("import QtQuick.Templates as T\nT.AbstractButton { id: b; text: \"Own\"; contentItem: Text { text: "
                                           "\"Own\"; padding: 8 } ButtonBehavior { control: b } }")},
        {"TabButtonBase.qml", designScene("Row { TabButtonBase { text: \"Week\"; current: true; Text { text: "
                                          "\"Week\"; padding: 8 } } TabButtonBase { text: \"Month\"; Text { "
                                          "text: \"Month\"; padding: 8 } } }")},
        {"RadioButtonBase.qml", designScene("RadioButtonBase { text: \"Right Alt\"; current: true; enabled: false; "
                                            "unavailableReason: \"not heard here\"; Text { text: \"Alt\"; "
                                            "padding: 8 } }")},
        {"StateText.qml", designScene("StateText { text: \"Ready to dictate\" }")},
        {"Announcer.qml", designScene("Announcer { text: \"Model loaded successfully\"; delay: 10 }")},
        {"DeferredPart.qml", designScene("DeferredPart { wanted: true; sourceComponent: Text { text: \"part\" } }")},
        {"SheetBackdrop.qml", designScene("SheetBackdrop { width: 80; height: 40; Rectangle { anchors.fill: parent } }")},
        {"ShimmerClock.qml", viewScene("Rectangle { width: 4; height: 4; opacity: clock.alphaAt(2, 4); "
                                       "ShimmerClock { id: clock } }")},
        {"SkeletonBar.qml", viewScene("SkeletonNotes { width: 400; sections: 1 }")},
        {"SkeletonNotes.qml", viewScene("SkeletonNotes { width: 400; sections: 2 }")},
        {"MeetingProgressCard.qml", viewScene("MeetingProgressCard { width: 400; step: \"Getting every word down…\"; "
                                              "counter: \"Step 1 of 3\" }")},
        {"ParakeetProgressBar.qml",
         viewScene("ParakeetProgressBar { width: 320; stage: \"downloading\"; fraction: 0.5 }")},
        {"LiveAfterMeetingHint.qml", viewScene("LiveAfterMeetingHint { width: 480 }")},
    };
    QSet<QString> covered{"PillWindow.qml"};  // a window: see PillWindow below
    for (const auto& component : components) {
        covered.insert(component.file);
        for (bool dark : {false, true}) {
            OffscreenScene scene(component.source, component.source.contains("Pill") ? withModel : QVariantMap{},
                                 {.dark = dark});
            EXPECT_TRUE(scene.loaded()) << component.file.toStdString();
            EXPECT_FALSE(scene.grab().isNull()) << component.file.toStdString();
            EXPECT_TRUE(scene.problems().isEmpty())
                << component.file.toStdString() << ": " << scene.problems().join("\n").toStdString();
        }
    }
    const QDir folder(QString::fromStdString(MIRAVO_SOURCE_DIR + std::string("/LorvanApp/Design")));
    for (const auto& file : folder.entryList({"*.qml"}, QDir::Files))
        EXPECT_TRUE(covered.contains(file)) << file.toStdString() << " has no load test";
}

// A window's content under a modal sheet: hidden from screen readers while the sheet is open (a hidden item
// is not on screen for them), yet drawn as it was behind the sheet's dimming; a popup that is not modal
// (a menu) leaves it as it is, and closing the sheet gives it back.
TEST(SheetBackdrop, HidesTheContentFromReadersWhileAModalSheetIsOpenAndStillDrawsIt) {
    OffscreenScene scene("import QtQuick\nimport QtQuick.Templates as T\nimport Miravo.Design\n"
                         "Item { implicitWidth: 200; implicitHeight: 100\n"
                         "  property alias menu: menu\n  property alias sheet: sheet\n"
                         "  SheetBackdrop { anchors.fill: parent\n"
                         "    Rectangle { objectName: \"content\"; anchors.fill: parent; color: \"#ff0000\" } }\n"
                         "  T.Popup { id: menu; x: 150; width: 40; height: 20 }\n"
                         "  T.Popup { id: sheet; modal: true; x: 150; y: 60; width: 40; height: 30 } }\n",
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    auto* content = scene.root()->findChild<QQuickItem*>("content");
    ASSERT_NE(content, nullptr);
    const auto open = [&](const char* popup, bool shown) {
        QMetaObject::invokeMethod(scene.root()->property(popup).value<QObject*>(), shown ? "open" : "close");
        scene.waitForFrame();
    };
    open("menu", true);
    EXPECT_TRUE(content->isVisible()) << "a menu is no sheet";
    open("menu", false);
    open("sheet", true);
    EXPECT_FALSE(content->isVisible());
    const QImage drawn = scene.grab();
    EXPECT_EQ(QColor(drawn.pixel(10, 10)).red(), 255) << "the content is still drawn behind the sheet";
    open("sheet", false);
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// A part hidden when its page opens is built the first time it is wanted and kept from then on, so
// a pane hidden again keeps its state.
TEST(DeferredPart, IsBuiltWhenFirstWantedAndKeptWhenHiddenAgain) {
    const auto itemOf = [](QQuickItem* part) { return part->property("item").value<QObject*>(); };
    OffscreenScene later(designScene("DeferredPart { sourceComponent: Text { text: \"part\" } }"), {}, {});
    QQuickItem* part = later.root();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(itemOf(part), nullptr);
    part->setProperty("wanted", true);
    QObject* built = itemOf(part);
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(part->isVisible());
    part->setProperty("wanted", false);
    EXPECT_EQ(itemOf(part), built);
    EXPECT_FALSE(part->isVisible());

    OffscreenScene atOnce(designScene("DeferredPart { wanted: true; sourceComponent: Text { text: \"part\" } }"),
                          {}, {});
    ASSERT_NE(atOnce.root(), nullptr);
    EXPECT_NE(itemOf(atOnce.root()), nullptr);
}

// A settings row grows downwards with a long explanation while its control stays level with the title;
// a card's rows and dividers follow 22 apart, with no room kept for a missing heading.
TEST(SettingsLayout, ALongDetailMakesTheRowTallerNotWiderAndTheControlStaysOnTheTitleLine) {
    const QString row =
        "SettingsRow { objectName: \"row\"; width: 420; title: \"Recordings\"; detail: \"%1\"; "
        "QuietButton { objectName: \"control\"; text: \"Open\" } }";
    OffscreenScene shortRow(designScene("Column { width: 420; " + row.arg("One line.") + " }"), {}, {});
    const QString sentence = "The audio each meeting was transcribed from, kept until you delete it. ";
    OffscreenScene longRow(designScene("Column { width: 420; " + row.arg(sentence + sentence + sentence) + " }"), {},
                           {});
    ASSERT_TRUE(shortRow.loaded() && longRow.loaded());
    const QRectF shortBox = shortRow.sceneRect(shortRow.find("row"));
    const QRectF longBox = longRow.sceneRect(longRow.find("row"));
    EXPECT_EQ(longBox.width(), shortBox.width());
    EXPECT_GT(longBox.height(), shortBox.height() + 20);
    EXPECT_EQ(longRow.sceneRect(longRow.find("control")).top(), shortRow.sceneRect(shortRow.find("control")).top());
    EXPECT_EQ(longRow.sceneRect(longRow.find("control")).right(), longBox.right());

    OffscreenScene card(designScene("SettingsCard { objectName: \"card\"; width: 300; "
                                    "Rectangle { objectName: \"first\"; width: 300; height: 30 } "
                                    "Rectangle { objectName: \"divider\"; width: 300; height: 1 } "
                                    "Rectangle { objectName: \"second\"; width: 300; height: 30 } }"),
                        {}, {});
    ASSERT_TRUE(card.loaded());
    const QRectF first = card.sceneRect(card.find("first"));
    const QRectF divider = card.sceneRect(card.find("divider"));
    EXPECT_EQ(first.top() - card.sceneRect(card.find("card")).top(), 6);  // no heading: content first
    EXPECT_EQ(divider.top() - first.bottom(), 22);
    EXPECT_EQ(card.sceneRect(card.find("second")).top() - divider.bottom(), 22);
}

// Every symbol a view names, in its QML or through a view model, has a drawing in the set.
// The QML files under the given folders of the checkout, each with its text.
std::vector<std::pair<QString, QString>> qmlSources(std::initializer_list<const char*> folders) {
    std::vector<std::pair<QString, QString>> sources;
    for (const char* folder : folders) {
        QDirIterator files(QString::fromStdString(MIRAVO_SOURCE_DIR + std::string(folder)), {"*.qml"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << file.fileName().toStdString() << " cannot be read";
            sources.emplace_back(file.fileName(), QString::fromUtf8(file.readAll()));
        }
    }
    return sources;
}

TEST(Symbols, EveryNameTheViewsUseIsDrawn) {
    OffscreenScene scene(designScene("Item { property var glyphs: Symbols.glyphs }"), {}, {});
    ASSERT_TRUE(scene.loaded());
    auto glyphs = scene.root()->property("glyphs").toMap();
    if (glyphs.isEmpty()) glyphs = scene.root()->property("glyphs").value<QJSValue>().toVariant().toMap();
    ASSERT_FALSE(glyphs.isEmpty());

    QStringList names;
    for (const char* section : {"live", "notes", "dictation", "dictionary", "stats"}) {
        const auto info = LorvanApp::MainWindowViewModel::sectionInfo(section);
        names << info["symbol"].toString() << info["selectedSymbol"].toString();
    }
    names << LorvanApp::HomePageModel::tileSymbols() << "arrow.up.right"
          << "arrow.down.right";
    // The names written in the views themselves.
    const QRegularExpression literal(R"re((?:name|symbol): "([a-z0-9.]+)")re");
    for (const auto& [path, text] : qmlSources({"/LorvanApp/Views", "/LorvanApp/Design"}))
        for (auto m = literal.globalMatch(text); m.hasNext();) names << m.next().captured(1);
    for (const auto& name : names) EXPECT_TRUE(glyphs.contains(name)) << name.toStdString();
}

// Colours are named in the design module only: a view writes a token (with an opacity of its own where
// it needs one), never a number, a hexadecimal text or a colour's name.
TEST(DesignModule, NoOtherQmlFileWritesALiteralColour) {
    const QRegularExpression literal(
        R"re(Qt\.(?:rgba|rgb|hsla|hsl|hsva|hsv)\(\s*[0-9.]|"#[0-9A-Fa-f]{3,8}"|[cC]olor\s*:\s*"[A-Za-z]+")re");
    const auto files = qmlSources({"/LorvanApp/Views", "/LorvanApp/Previews"});
    for (const auto& [path, text] : files) {
        int line = 0;
        for (const QString& lineText : text.split('\n')) {
            ++line;
            if (const auto m = literal.match(lineText); m.hasMatch())
                ADD_FAILURE() << path.toStdString() << ":" << line << ": " << m.captured(0).toStdString();
        }
    }
    EXPECT_GT(files.size(), 20u);
}

// The pill on the canvas, with what the pixel probes need.
struct PillScene {
    explicit PillScene(DictationPillModel& model, bool dark = false, bool reduceMotion = true)
        : scene("import Miravo.Previews\nPillScene {}\n", {{"model", QVariant::fromValue(&model)}},
                {.dark = dark, .reduceMotion = reduceMotion}) {
        image = scene.grab();
    }
    QRectF rect(const char* name) const { return scene.sceneRect(scene.find(name)); }
    OffscreenScene scene;
    QImage image;
};

TEST(DictationPillScene, TokenColoursOfCanvasAndPill) {
    for (bool dark : {false, true}) {
        DictationPillModel model;
        PillScene pill(model, dark);
        ASSERT_TRUE(pill.scene.problems().isEmpty()) << pill.scene.problems().join("\n").toStdString();
        const QRgb canvas = dark ? rgb(0.102, 0.098, 0.094) : rgb(0.961, 0.953, 0.937);
        EXPECT_LE(distance(pill.image.pixel(1, 1), canvas), 1) << dark;
        // Inside the capsule, left of the symbol: the pill's own fill, the same in both looks.
        const QRectF capsule = pill.rect("pill");
        const QPoint inside(int(capsule.left() + 10), int(capsule.center().y()));
        EXPECT_LE(distance(pill.image.pixel(inside), rgb(0.12, 0.115, 0.14)), 2) << dark;
    }
}

// The number of rows in a column of the image whose colour differs clearly from `background`.
int paintedRows(const QImage& image, int x, const QRectF& within, QRgb background) {
    int rows = 0;
    for (int y = int(within.top()); y < int(std::ceil(within.bottom())); ++y)
        if (distance(image.pixel(x, y), background) > 12) ++rows;
    return rows;
}

TEST(DictationPillScene, MeterBarHeightsAtSilenceAndFullLevel) {
    const double silent[] = {3, 3, 3, 3, 3, 3, 3};
    const double full[] = {10.65, 15.75, 20, 17.45, 20, 15.75, 10.65};
    for (double level : {0.0, 1.0}) {
        DictationPillModel model;
        model.setStatus(Status::Recording);
        model.setLevel(level);
        PillScene pill(model);
        ASSERT_TRUE(pill.scene.problems().isEmpty()) << pill.scene.problems().join("\n").toStdString();
        const QRectF meter = pill.rect("levelMeter");
        ASSERT_EQ(meter.height(), 20);
        const QRgb fill = rgb(0.12, 0.115, 0.14);
        for (int bar = 0; bar < 7; ++bar) {
            const int x = int(meter.left() + bar * 5.5 + 1.5);
            const double expected = level == 0 ? silent[bar] : full[bar];
            EXPECT_NEAR(paintedRows(pill.image, x, meter, fill), expected, 1.5) << "level " << level << " bar " << bar;
        }
    }
}

// The recording symbol is drawn in a still and with reduced motion, not left at the pulse's start.
TEST(DictationPillScene, TheListeningSymbolShowsWithAndWithoutReducedMotion) {
    for (bool reduceMotion : {true, false}) {
        DictationPillModel model;
        model.setStatus(Status::Recording);
        PillScene pill(model, false, reduceMotion);
        ASSERT_TRUE(pill.scene.problems().isEmpty()) << pill.scene.problems().join("\n").toStdString();
        const QRectF symbol = pill.rect("statusSymbol");
        ASSERT_FALSE(symbol.isEmpty());
        const QRgb fill = rgb(0.12, 0.115, 0.14);
        int inked = 0;
        for (int x = int(symbol.left()); x < int(std::ceil(symbol.right())); ++x)
            inked += paintedRows(pill.image, x, symbol, fill);
        EXPECT_GE(inked, 20) << "reduce motion " << reduceMotion;
    }
}

TEST(DictationPillScene, DownloadFillWidth) {
    DictationPillModel model;
    model.setStatus(Status::Notice, QStringLiteral("Downloading the speech model…"));
    model.setDownload(0.42);
    PillScene pill(model);
    ASSERT_TRUE(pill.scene.problems().isEmpty()) << pill.scene.problems().join("\n").toStdString();
    const QRectF fill = pill.rect("downloadFill");
    const int y = int(fill.center().y());
    int violet = 0;
    for (int x = int(fill.left()); x < int(fill.left()) + 230; ++x)
        if (distance(pill.image.pixel(x, y), rgb(0.78, 0.71, 0.98)) <= 40) ++violet;
    EXPECT_NEAR(violet, 220 * 0.42, 2);
}

TEST(DictationPillScene, ElapsedTimeShowsSecondsThenMinutes) {
    for (auto [seconds, text] : {std::pair{59.94, "59.9s"}, std::pair{60.0, "1:00"}}) {
        DictationPillModel model;
        model.setStatus(Status::Recording);
        model.setElapsed(seconds);
        PillScene pill(model);
        auto* elapsed = pill.scene.find("elapsed");
        ASSERT_NE(elapsed, nullptr);
        EXPECT_EQ(elapsed->property("text").toString(), QString::fromUtf8(text));
    }
}

TEST(PillWindow, NeverFocusedClickThroughAndAboveOthers) {
    DictationPillModel model;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Miravo.Views\nPillWindow {}\n", QUrl(QStringLiteral("window.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"model", QVariant::fromValue(&model)}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    const Qt::WindowFlags flags = window->flags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->flags() & Qt::WindowType_Mask, Qt::ToolTip);
    EXPECT_FALSE(window->isVisible());  // the controller shows it
    // The clear margin around the pill leaves room for the shadow.
    EXPECT_GT(window->width(), 64);
}

}  // namespace

namespace {

QVariant environmentValue(const OffscreenScene& scene, const char* objectName, const char* property) {
    QObject* attached = qmlAttachedPropertiesObject<LorvanApp::PreviewEnvironment>(scene.find(objectName), true);
    return attached ? attached->property(property) : QVariant();
}

TEST(PreviewEnvironment, SubtreesInheritAndInnerValuesShadow) {
    OffscreenScene scene(designScene(R"(Item {
    width: 10; height: 10
    Item {
        objectName: "outer"
        PreviewEnvironment.hover: true
        PreviewEnvironment.designPreview: true
        Item { objectName: "inherits" }
        Item {
            objectName: "shadows"
            PreviewEnvironment.hover: false
            Item { objectName: "deep" }
        }
    }
    Item { objectName: "sibling" }
})"),
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    EXPECT_EQ(environmentValue(scene, "inherits", "hover"), QVariant(true));
    EXPECT_EQ(environmentValue(scene, "inherits", "designPreview"), QVariant(true));
    EXPECT_EQ(environmentValue(scene, "deep", "hover"), QVariant(false));
    EXPECT_EQ(environmentValue(scene, "deep", "designPreview"), QVariant(true));
    // Outside any preview subtree: the defaults.
    EXPECT_FALSE(environmentValue(scene, "sibling", "hover").isValid());
    EXPECT_EQ(environmentValue(scene, "sibling", "designPreview"), QVariant(false));
    // Removing the outer value lets the pointer decide again.
    qmlAttachedPropertiesObject<LorvanApp::PreviewEnvironment>(scene.find("outer"))->setProperty("hover", QVariant());
    EXPECT_FALSE(environmentValue(scene, "inherits", "hover").isValid());
    EXPECT_EQ(environmentValue(scene, "deep", "hover"), QVariant(false));
}

// The form pieces: a field's text starts after its symbol only when it has one, Return runs the field's
// action also when it is empty, and the primary label is ink with canvas letters in both appearances.
TEST(FormPieces, FieldGapReturnAndPrimaryColours) {
    OffscreenScene fields(designScene("Column { property int submitted: 0\n"
                                      "  MiravoField { objectName: \"plain\"; width: 200 }\n"
                                      "  MiravoField { objectName: \"symbol\"; width: 200; symbol: \"person.crop.square\";"
                                      " onAccepted: parent.submitted++ } }"),
                          {}, {});
    ASSERT_TRUE(fields.loaded()) << fields.problems().join("\n").toStdString();
    EXPECT_EQ(fields.find("plain")->property("leftPadding").toDouble(), 9);
    EXPECT_EQ(fields.find("symbol")->property("leftPadding").toDouble(), 9 + 11 + 6);
    QMetaObject::invokeMethod(fields.find("symbol"), "accepted");
    EXPECT_EQ(fields.root()->property("submitted").toInt(), 1);
    for (bool dark : {false, true}) {
        OffscreenScene scene(designScene("Rectangle { color: Theme.canvas; implicitWidth: 160; implicitHeight: 40\n"
                                         "  MiravoPrimaryLabel { objectName: \"label\"; x: 10; y: 6; title: \"Save\" } }"),
                             {}, {.dark = dark});
        const QImage image = scene.grab();
        const QRectF label = scene.sceneRect(scene.find("label"));
        const QColor fill = image.pixelColor(int(label.left() + 6), int(label.center().y()));
        const QColor canvas = image.pixelColor(2, 2);
        // Light: a dark capsule on a light canvas; dark: the other way round.
        EXPECT_EQ(fill.lightness() < canvas.lightness(), !dark) << dark;
    }
}

// A quiet button's fill at its left edge, away from the text.
QRgb quietButtonFill(const QString& attributes, bool dark = false) {
    OffscreenScene scene(designScene("Rectangle { color: Theme.canvas; implicitWidth: 160; implicitHeight: 60\n"
                                     "  QuietButton { objectName: \"button\"; x: 20; y: 12; text: \"Export\"; " +
                                     attributes + " } }"),
                         {}, {.dark = dark});
    const QImage image = scene.grab();
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
    const QRectF button = scene.sceneRect(scene.find("button"));
    return image.pixel(int(button.left() + 5), int(button.center().y()));
}

// A long list's rows each draw their band of a day's card: stacked, the bands look as the whole card does,
// with no seam where one ends and the next begins, in either appearance.
TEST(CardSlice, BandsStackedLookAsTheWholeCard) {
    for (bool dark : {false, true}) {
        const QString frame = "Rectangle { color: Theme.canvas; implicitWidth: 200; implicitHeight: 230\n%1 }";
        OffscreenScene whole(designScene(frame.arg("SoftCard { x: 30; y: 30; width: 140; height: 170; radius: 16 }")),
                             {}, {.dark = dark});
        OffscreenScene bands(
            designScene(frame.arg("Column { x: 30; y: 30; width: 140\n"
                                  "CardSlice { width: 140; height: 50; radius: 16; last: false }\n"
                                  "CardSlice { width: 140; height: 37; radius: 16; first: false; last: false }\n"
                                  "CardSlice { width: 140; height: 43; radius: 16; first: false; last: false }\n"
                                  "CardSlice { width: 140; height: 40; radius: 16; first: false } }")),
            {}, {.dark = dark});
        const QImage a = whole.grab();
        const QImage b = bands.grab();
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(bands.problems().isEmpty()) << bands.problems().join("\n").toStdString();
        int worst = 0;
        QPoint where;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (const int d = distance(a.pixel(x, y), b.pixel(x, y)); d > worst) {
                    worst = d;
                    where = {x, y};
                }
        EXPECT_LE(worst, 2) << "at " << where.x() << "," << where.y() << (dark ? " dark" : " light");
    }
}

// A speaker lane drawn by one item looks as the lane of one rounded rectangle per mark did: the track,
// marks at their fractions of the width (one up to the end), a mark of a moment still 2 points wide, and a
// mark between pixels where it is, to a fraction of a pixel (rectangles were drawn at whole pixels).
TEST(SpeakerLaneScene, OneDrawnLaneLooksAsALaneOfRectangles) {
    const QString marks = "[{from: 0.1, to: 0.3}, {from: 0.5, to: 0.5004}, {from: 0.6173, to: 0.7311}, "
                          "{from: 0.9, to: 1.0}]";
    const QString frame = "Rectangle { color: Theme.surface; implicitWidth: 240; implicitHeight: 14\n"
                          "readonly property var marks: " + marks + "\n%1 }";
    const QString rectangles = R"(Rectangle {
        x: 20; y: 5; width: 200; height: 4; radius: 2; color: Theme.hover
        Repeater {
            model: parent.parent.marks
            delegate: Rectangle {
                required property var modelData
                x: modelData.from * 200; width: Math.max((modelData.to - modelData.from) * 200, 2)
                height: 4; radius: 2; color: Theme.speakerHue("Ana")
            }
        }
    })";
    const QString drawn = R"(SpeakerLane {
        x: 20; y: 5; width: 200; height: 4
        marks: parent.marks; trackColor: Theme.hover; markColor: Theme.speakerHue("Ana")
    })";
    const int betweenPixels[] = {20 + 115, 20 + 155};  // the third mark's columns, and a little room
    for (bool dark : {false, true}) {
        OffscreenScene before(designScene(frame.arg(rectangles)), {}, {.dark = dark});
        OffscreenScene after(designScene(frame.arg(drawn)), {}, {.dark = dark});
        const QImage a = before.grab();
        const QImage b = after.grab();
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(after.problems().isEmpty()) << after.problems().join("\n").toStdString();
        int worst = 0;
        QPoint where;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (const int d = distance(a.pixel(x, y), b.pixel(x, y));
                    d > worst && (x < betweenPixels[0] || x >= betweenPixels[1])) {
                    worst = d;
                    where = {x, y};
                }
        EXPECT_LE(worst, 12) << "at " << where.x() << "," << where.y() << (dark ? " dark" : " light");
        // The moment's mark covers two pixels in the lane's middle rows, as the first mark covers its span.
        const QRgb track = b.pixel(20 + 70, 7);
        const QRgb mark = b.pixel(20 + 30, 7);
        EXPECT_EQ(b.pixel(20 + 100, 7), mark);
        EXPECT_EQ(b.pixel(20 + 101, 7), mark);
        EXPECT_EQ(b.pixel(20 + 102, 7), track);
        // The third mark from 123.46 to 146.22 points into the lane: its ink in the middle row adds up to
        // its width, centred on its middle.
        double ink = 0;
        double moment = 0;
        for (int x = betweenPixels[0]; x < betweenPixels[1]; ++x) {
            const double covered = double(qRed(b.pixel(x, 7)) - qRed(track)) / (qRed(mark) - qRed(track));
            ink += covered;
            moment += covered * (x + 0.5);
        }
        EXPECT_NEAR(ink, 22.76, 0.3) << (dark ? "dark" : "light");
        EXPECT_NEAR(moment / ink, 20 + 134.84, 0.3) << (dark ? "dark" : "light");
    }
}

// A live transcript card: its lines 5 points apart, 14 points of room above the first and below the last,
// and a faint shadow cast just below it, on either half of a card whose top and bottom corners differ.
TEST(LiveParagraphCardScene, LinesAreFivePointsApartAndTheCardCastsAFaintShadow) {
    for (bool dark : {false, true}) {
        OffscreenScene scene(viewScene(R"(Rectangle {
    color: Theme.canvas
    implicitWidth: 400
    implicitHeight: 260
    LiveParagraphCard {
        objectName: "liveCard"
        x: 40
        y: 40
        width: 320
        text: "Okay. Then let's fix those two first and move the rest to next week, once the beta is out."
        settled: true
        overlapping: false
        topRadius: 18
        bottomRadius: 5
        gapAbove: 0
        header: false
        avatar: false
        pending: false
        speakerName: "Ana"
        time: "0:34"
        overlapNote: ""
    }
})"),
                             {}, {.dark = dark});
        ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
        QQuickItem* text = scene.find("cardText");
        ASSERT_NE(text, nullptr);

        // The top of each line, from the caret's place at each character; again for a new text (a cleaned
        // text replacing the raw one), which replaces the document's paragraphs.
        for (const char* said :
             {"", "Sure. The beta went out to forty teams on Monday, and we have had eleven reports so far."}) {
            if (*said) scene.find("liveCard")->setProperty("text", QString(said));
            scene.grab();
            std::vector<QRectF> lines;
            const int length = text->property("length").toInt();
            for (int i = 0; i < length; ++i) {
                QRectF caret;
                QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, caret), Q_ARG(int, i));
                if (lines.empty() || caret.y() > lines.back().y() + 1) lines.push_back(caret);
            }
            ASSERT_GE(lines.size(), 3u) << "the text does not wrap";
            for (std::size_t i = 1; i < lines.size(); ++i)
                EXPECT_NEAR(lines[i].y() - lines[i - 1].y(), lines[i - 1].height() + 5, 0.5) << said << " line " << i;
            const QRectF shown = scene.sceneRect(scene.find("card"));
            EXPECT_NEAR(lines.front().y(), 14, 0.5) << said;
            EXPECT_NEAR(shown.height() - lines.back().y() - lines.back().height(), 14, 0.5) << said;
        }

        // Darker than the window just below the card, also near its ends; nothing a blur's reach away.
        // Black at 3.5 % does not show on the dark window.
        EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
        if (dark) continue;
        const QImage image = scene.grab();
        const QRectF card = scene.sceneRect(scene.find("card"));
        const QRgb canvas = image.pixel(5, 5);
        const int bottom = int(card.bottom());
        const auto darker = [&](int x, int y) {
            const QRgb p = image.pixel(x, y);
            return qRed(canvas) - qRed(p) + qGreen(canvas) - qGreen(p) + qBlue(canvas) - qBlue(p);
        };
        const int middle = int(card.center().x());
        EXPECT_GE(darker(middle, bottom + 1), 3);
        EXPECT_GE(darker(int(card.left()) + 12, bottom + 1), 3);
        EXPECT_EQ(darker(middle, bottom + 12), 0);
        // The halves' shadows meet without a step beside the card.
        const int seam = int(card.center().y());
        EXPECT_LE(distance(image.pixel(int(card.left()) - 1, seam - 1), image.pixel(int(card.left()) - 1, seam + 1)),
                  1);
    }
}

TEST(ButtonSurface, WashAndFadeFollowTheTokens) {
    const QRgb surface = rgb(0.996, 0.992, 0.984);
    const QRgb ink = rgb(0.094, 0.09, 0.082);
    const QRgb canvas = rgb(0.961, 0.953, 0.937);
    auto over = [](QRgb top, QRgb bottom, double alpha) {
        auto mix = [&](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
        return qRgb(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)), mix(qBlue(top), qBlue(bottom)));
    };
    EXPECT_LE(distance(quietButtonFill(""), surface), 2);
    // Forced hover: the ink wash at 0.065, with no pointer anywhere.
    EXPECT_LE(distance(quietButtonFill("PreviewEnvironment.hover: true"), over(ink, surface, 0.065)), 2);
    // Forced off, and disabled (faded to 0.4 over the canvas, no wash even when hovered).
    EXPECT_LE(distance(quietButtonFill("PreviewEnvironment.hover: false"), surface), 2);
    EXPECT_LE(distance(quietButtonFill("enabled: false; PreviewEnvironment.hover: true"), over(surface, canvas, 0.4)),
              2);
    // Prominent: ink, lightened by a surface-coloured wash.
    EXPECT_LE(distance(quietButtonFill("prominent: true"), ink), 2);
    EXPECT_LE(distance(quietButtonFill("prominent: true; PreviewEnvironment.hover: true"), over(surface, ink, 0.065)),
              2);
}

}  // namespace

namespace {

// The question answers from the keyboard as a dialog does: Return takes the prominent answer, Escape
// the other, and the prominent answer holds the focus when it opens. A key's repeats answer nothing:
// Escape held past the answer to one question (its release late on a busy machine) once declined the
// next question the moment it came.
TEST(QuestionCardScene, ReturnAcceptsAndEscapeRejects) {
    struct Case {
        Qt::Key key;
        bool repeat;
        int accepted, rejected;
    };
    for (const Case c : {Case{Qt::Key_Return, false, 1, 0}, Case{Qt::Key_Escape, false, 0, 1},
                         Case{Qt::Key_Enter, false, 1, 0}, Case{Qt::Key_Return, true, 0, 0},
                         Case{Qt::Key_Escape, true, 0, 0}, Case{Qt::Key_Enter, true, 0, 0}}) {
        LorvanApp::OffscreenScene scene(
            "import Miravo.Design\nQuestionCard { width: 400; focus: true; message: \"Download?\"; "
            "acceptText: \"Download\"; rejectText: \"Not Now\"; property int yes: 0; property int no: 0\n"
            "onAccepted: yes += 1; onRejected: no += 1 }\n",
            {}, {});
        ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
        scene.grab();
        scene.root()->forceActiveFocus();
        EXPECT_TRUE(scene.find("accept")->hasActiveFocus());
        QKeyEvent press(QEvent::KeyPress, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                        QString(), c.repeat);
        QCoreApplication::sendEvent(&scene.window(), &press);
        EXPECT_EQ(scene.root()->property("yes").toInt(), c.accepted) << c.key << (c.repeat ? " repeated" : "");
        EXPECT_EQ(scene.root()->property("no").toInt(), c.rejected) << c.key << (c.repeat ? " repeated" : "");
    }
}

// A menu opened below a button stays inside its window: above the button when there is no room below,
// and, taller than the window, bounded by it with the keyboard's entry scrolled into view.
TEST(ContextMenuScene, StaysInsideItsWindow) {
    struct Case {
        const char* name;
        int buttonY, entries;
        bool above, scrolls;
    };
    const int windowHeight = 240;
    for (const Case c : {Case{"room below", 20, 4, false, false}, Case{"no room below", 190, 4, true, false},
                         Case{"taller than the window", 110, 30, false, true}}) {
        OffscreenScene scene(designScene(QString(R"(Item {
    implicitWidth: 300
    implicitHeight: %1
    property var menu: menu
    function open() { menu.openAt(0, button.height + 4, -4) }
    Rectangle {
        id: button
        objectName: "button"
        y: %2
        width: 80
        height: 24
        ContextMenu {
            id: menu
            entries: Array.from({ length: %3 }, (_, i) => ({ title: "Model " + i, run: () => {} }))
        }
    }
})").arg(windowHeight).arg(c.buttonY).arg(c.entries)),
                             {}, {});
        ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
        scene.grab();
        scene.root()->forceActiveFocus();
        QMetaObject::invokeMethod(scene.root(), "open");
        scene.grab();
        auto* menu = scene.root()->property("menu").value<QObject*>();
        auto* content = menu->property("contentItem").value<QQuickItem*>();
        const QRectF shown = scene.sceneRect(content);
        const QRectF button = scene.sceneRect(scene.find("button"));
        EXPECT_GE(shown.top(), 0) << c.name;
        EXPECT_LE(shown.bottom(), windowHeight) << c.name;
        EXPECT_EQ(shown.bottom() <= button.top(), c.above) << c.name;
        EXPECT_EQ(content->property("contentHeight").toReal() > shown.height() + 1, c.scrolls) << c.name;

        // Down to the last entry: it is in view.
        for (int i = 1; i < c.entries; ++i) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(&scene.window(), &down);
        }
        scene.grab();
        auto* focused = scene.window().activeFocusItem();
        ASSERT_NE(focused, nullptr) << c.name;
        EXPECT_EQ(focused->parentItem()->property("title").toString(), QString("Model %1").arg(c.entries - 1))
            << c.name;
        const QRectF entry = scene.sceneRect(focused);
        EXPECT_GE(entry.top(), shown.top() - 1) << c.name;
        EXPECT_LE(entry.bottom(), shown.bottom() + 1) << c.name;
        EXPECT_TRUE(scene.problems().isEmpty()) << c.name << ": " << scene.problems().join("\n").toStdString();
    }
}

// Each time the menu opens its first entry holds the focus with its ring, also when that entry held the
// focus as the menu last closed (the popup hands it back then, for a reason that shows no ring).
TEST(ContextMenuScene, TheFirstEntryLooksFocusedEachTimeItOpens) {
    OffscreenScene scene(designScene(R"(Item {
    implicitWidth: 300
    implicitHeight: 200
    property var menu: menu
    property int copies: 0
    ContextMenu {
        id: menu
        entries: [{ title: "Copy", run: () => copies += 1 }, { title: "Play", run: () => {} }]
    }
})"),
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    scene.grab();
    auto* menu = scene.root()->property("menu").value<QObject*>();
    const auto key = [&](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene.window(), &press);
        scene.grab();
    };
    struct Opening {
        const char* name;
        std::vector<Qt::Key> keys;  // from the first entry, to choose "Copy"
    };
    const Opening openings[] = {{"first", {}}, {"again after Copy", {Qt::Key_Down, Qt::Key_Up}}, {"once more", {}}};
    for (int i = 0; i < 3; ++i) {
        const Opening& opening = openings[i];
        scene.root()->forceActiveFocus();
        QMetaObject::invokeMethod(menu, "openAt", Q_ARG(QVariant, 10), Q_ARG(QVariant, 10),
                                  Q_ARG(QVariant, QVariant()));
        scene.grab();
        QQuickItem* focused = scene.window().activeFocusItem();
        ASSERT_NE(focused, nullptr) << opening.name;
        EXPECT_EQ(focused->parentItem()->property("title").toString(), "Copy") << opening.name;
        EXPECT_TRUE(focused->property("visualFocus").toBool()) << opening.name << ": the first entry shows no ring";
        for (Qt::Key k : opening.keys) key(k);
        key(Qt::Key_Return);
        EXPECT_EQ(scene.root()->property("copies").toInt(), i + 1) << opening.name;
    }
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// Closing the menu hands the keyboard's focus back to the control it was opened from, with its ring,
// whether an entry was chosen or Escape closed it: in a window (not another pop-up) it was left nowhere,
// and the next Tab started over at the window's first control.
TEST(ContextMenuScene, ClosingHandsTheFocusBackToTheControlItWasOpenedFrom) {
    OffscreenScene scene(designScene(R"(Item {
    implicitWidth: 300
    implicitHeight: 200
    property int copies: 0
    QuietButton {
        objectName: "owner"
        text: "More"
        Keys.onMenuPressed: menu.openAt(0, height)
        ContextMenu {
            id: menu
            entries: [{ title: "Copy", run: () => copies += 1 }, { title: "Play", run: () => {} }]
        }
    }
})"),
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    scene.grab();
    auto* owner = scene.find("owner");
    ASSERT_NE(owner, nullptr);
    const auto key = [&](Qt::Key k) { LorvanApp::testing::typeKey(scene, k); };
    struct Closing {
        const char* name;
        Qt::Key key;
        int copies;
    };
    for (const Closing c : {Closing{"Escape", Qt::Key_Escape, 0}, Closing{"Copy chosen", Qt::Key_Return, 1}}) {
        owner->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Menu);
        ASSERT_NE(scene.window().activeFocusItem(), owner) << c.name << ": the menu took no focus";
        key(c.key);
        EXPECT_EQ(scene.root()->property("copies").toInt(), c.copies) << c.name;
        EXPECT_EQ(scene.window().activeFocusItem(), owner) << c.name;
        EXPECT_TRUE(owner->property("visualFocus").toBool()) << c.name << ": the control shows no ring";
    }
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// The choice field's menu is made only when first opened, from the keyboard as from a click: Space opens
// it over the field on a card under all its entries, with the focus on the checked entry; Down and Up move
// along it and Return chooses; opened again, the newly checked entry has the focus and shows its ring;
// Escape leaves the choice as it was. Either way the field holds the focus again, with its ring. With the
// menu closed, the arrow keys choose the choice after or before, as in every choice field.
TEST(PickerScene, TheMenuIsMadeOnFirstOpeningAndWorksByKeyboard) {
    OffscreenScene scene(designScene(R"(Item {
    implicitWidth: 320
    implicitHeight: 200
    property var picks: []
    MiravoPicker {
        objectName: "picker"
        y: 80
        width: 200
        title: selection
        choices: ["auto", "english", "german"]
        selection: "english"
        onPicked: choice => parent.picks = parent.picks.concat([choice])
    }
})"),
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    scene.grab();
    auto* picker = scene.find("picker");
    auto* menu = scene.find("pickerMenu");
    ASSERT_TRUE(picker && menu);
    EXPECT_FALSE(menu->property("active").toBool()) << "the menu was made before it was opened";

    const auto key = [&](Qt::Key k) { LorvanApp::testing::typeKey(scene, k); };
    const auto focusedTitle = [&] {
        QQuickItem* focused = scene.window().activeFocusItem();
        return focused ? focused->property("title").toString() : QString();
    };
    // The focus the keyboard gave the field, which the menu hands back as it closes.
    const auto fieldShowsFocus = [&] { return picker->hasActiveFocus() && picker->property("visualFocus").toBool(); };
    picker->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(menu->property("active").toBool());
    // The checked entry holds the focus, placed so that it lies over the field.
    ASSERT_EQ(focusedTitle(), "english");
    QQuickItem* english = scene.window().activeFocusItem();
    EXPECT_TRUE(english->property("checked").toBool());
    EXPECT_NEAR(scene.sceneRect(english).center().y(), scene.sceneRect(picker).center().y(), 4);
    // The menu's card lies under all of its entries: without a height of its own it was drawn as nothing,
    // the entries over whatever the window shows there.
    QQuickItem* card = english;
    while (card && !card->inherits("QQuickPopupItem")) card = card->parentItem();
    ASSERT_NE(card, nullptr);
    EXPECT_GE(card->height(), 3 * english->height()) << "the menu's card is " << card->height() << " high";
    key(Qt::Key_Up);
    EXPECT_EQ(focusedTitle(), "auto");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(focusedTitle(), "german");
    key(Qt::Key_Return);
    EXPECT_EQ(picker->property("selection").toString(), "german");
    EXPECT_EQ(scene.root()->property("picks").toStringList(), QStringList{"german"});
    EXPECT_TRUE(fieldShowsFocus()) << "the choice left the keyboard's focus nowhere";

    // Opened again, the same menu shows with its check mark moved; Escape writes nothing.
    key(Qt::Key_Space);
    ASSERT_EQ(focusedTitle(), "german");
    EXPECT_TRUE(scene.window().activeFocusItem()->property("checked").toBool());
    EXPECT_FALSE(english->property("checked").toBool()) << "the check mark stayed where it was";
    EXPECT_TRUE(scene.window().activeFocusItem()->property("visualFocus").toBool()) << "the focused entry shows no ring";
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedTitle(), "auto") << "the menu did not open again";
    key(Qt::Key_Escape);
    EXPECT_EQ(picker->property("selection").toString(), "german");
    EXPECT_EQ(scene.root()->property("picks").toStringList(), QStringList{"german"});
    EXPECT_TRUE(fieldShowsFocus()) << "Escape left the keyboard's focus nowhere";

    // A click opens the menu and a click on an entry chooses it.
    const auto click = [&](QQuickItem* item) {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene.window(), &press);
        QCoreApplication::sendEvent(&scene.window(), &release);
        scene.grab();
    };
    click(picker);
    ASSERT_EQ(focusedTitle(), "german") << "the click opened no menu";
    key(Qt::Key_Up);
    QQuickItem* englishEntry = scene.window().activeFocusItem();
    ASSERT_EQ(focusedTitle(), "english");
    click(englishEntry);
    EXPECT_EQ(picker->property("selection").toString(), "english") << "the click on an entry chose nothing";
    key(Qt::Key_Space);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_EQ(picker->property("selection").toString(), "german");

    // The closed field: Up chooses the choice before, Down the one after, and the last stays the last.
    key(Qt::Key_Up);
    EXPECT_EQ(picker->property("selection").toString(), "english");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(picker->property("selection").toString(), "german");
    EXPECT_EQ(scene.root()->property("picks").toStringList(),
              (QStringList{"german", "english", "german", "english", "german"}));
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

// A reader's press (and toggle) on a switch or a checkable button flips it and reports the change, as a
// click does; Return does the same from the keyboard.
TEST(CheckableControls, AReadersPressAndReturnFlipThemAsAClickDoes) {
    OffscreenScene scene(designScene(R"(Column {
    width: 300
    property int switchChanges: 0
    property int buttonChanges: 0
    SettingsSwitch {
        objectName: "switch"
        width: 300
        label: "Start it when Miravo launches"
        onToggled: parent.switchChanges += 1
    }
    PlainButton {
        objectName: "button"
        text: "Skip silence"
        checkable: true
        onToggled: parent.buttonChanges += 1
        label: Text { text: "Skip silence" }
    }
})"),
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    scene.grab();
    QQuickItem* toggle = nullptr;
    for (auto* child : scene.find("switch")->findChildren<QQuickItem*>())
        if (!toggle && child->inherits("QQuickAbstractButton")) toggle = child;
    ASSERT_NE(toggle, nullptr);
    auto* button = scene.find("button");
    const auto act = [](QQuickItem* item, const QString& action) {
        auto* accessible = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(action);
    };
    act(toggle, QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(scene.find("switch")->property("checked").toBool());
    act(toggle, QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(scene.find("switch")->property("checked").toBool());
    EXPECT_EQ(scene.root()->property("switchChanges").toInt(), 2);

    act(button, QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(button->property("checked").toBool());
    button->forceActiveFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene.window(), &press);
    EXPECT_FALSE(button->property("checked").toBool());
    EXPECT_EQ(scene.root()->property("buttonChanges").toInt(), 2);
}

// A pop-up menu's entry is a menu item to a reader, named by its title, whose text is shown as typed.
TEST(MenuEntry, IsAMenuItemNamedByItsPlainTitle) {
    QAccessible::setActive(true);
    OffscreenScene scene(designScene(R"(Column {
    width: 200
    MenuEntry { objectName: "entry"; width: 200; title: "<b>Acme</b> & Co" }
})"),
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    scene.grab();
    QQuickItem* button = nullptr;
    for (auto* child : scene.find("entry")->findChildren<QQuickItem*>())
        if (!button && child->inherits("QQuickAbstractButton")) button = child;
    ASSERT_NE(button, nullptr);
    auto* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::MenuItem);
    EXPECT_EQ(accessible->text(QAccessible::Name), "<b>Acme</b> & Co");
    QQuickItem* label = nullptr;
    for (auto* child : button->findChildren<QQuickItem*>())
        if (!label && child->inherits("QQuickText")) label = child;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("textFormat").toInt(), 0);  // Text.PlainText
}

// A button that is hidden while it holds the keyboard's focus passes it on to the next control, which shows
// its ring: kept, it was an invisible control that Space and Return still pressed ("Use this model" once
// its model loaded, "Back" on the first step). A disabled button does nothing for a reader's press either,
// as it does nothing for a click.
TEST(ButtonBaseScene, AHiddenButtonPassesTheFocusOnAndADisabledOneIgnoresAReader) {
    OffscreenScene scene(designScene(R"(Column {
    width: 300
    property var presses: []
    QuietButton { objectName: "first"; text: "Use this model"; onClicked: parent.presses = parent.presses.concat([text]) }
    QuietButton { objectName: "second"; text: "Continue"; onClicked: parent.presses = parent.presses.concat([text]) }
    QuietButton {
        objectName: "off"
        text: "Finish"
        enabled: false
        onClicked: parent.presses = parent.presses.concat([text])
    }
})"),
                         {}, {});
    ASSERT_TRUE(scene.loaded()) << scene.problems().join("\n").toStdString();
    scene.grab();
    auto* first = scene.find("first");
    auto* second = scene.find("second");
    auto* off = scene.find("off");
    ASSERT_TRUE(first && second && off);
    first->forceActiveFocus(Qt::TabFocusReason);
    first->setVisible(false);
    scene.grab();
    EXPECT_EQ(scene.window().activeFocusItem(), second);
    EXPECT_TRUE(second->property("visualFocus").toBool()) << "the focus moved on without its ring";
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene.window(), &space);
    QCoreApplication::sendEvent(&scene.window(), &spaceUp);
    const auto presses = [&] { return scene.root()->property("presses").toStringList().join(", ").toStdString(); };
    EXPECT_EQ(presses(), "Continue");

    auto* accessible = QAccessible::queryAccessibleInterface(off);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(presses(), "Continue") << "a reader pressed a disabled button";
    EXPECT_TRUE(scene.problems().isEmpty()) << scene.problems().join("\n").toStdString();
}

}  // namespace

namespace {

// The window the shell asks in: made from the design module, each way out gives one answer.
TEST(QuestionWindow, EachWayOutGivesItsAnswer) {
    struct Case {
        const char* way;
        int answer;
    };
    for (const Case c : {Case{"accepted", 1}, Case{"rejected", 0}, Case{"close", 0}}) {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(LorvanApp::questionWindowSource, QUrl(QStringLiteral("question.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        auto* card = window->property("card").value<QObject*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(window->property("answer").toInt(), -1);
        window->show();
        if (std::string(c.way) == "close")
            window->close();
        else
            QMetaObject::invokeMethod(card, c.way);
        EXPECT_EQ(window->property("answer").toInt(), c.answer) << c.way;
    }
}

}  // namespace
