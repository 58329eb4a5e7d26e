/*
 * Checks what the dictation pill shows for each status, driving a DictationPillModel through its
 * setters and reading the derived values back. Status, hands-free flag, language, download
 * fraction and key name are combined by the model into title, hint, symbol and trailing element.
 * Meter bars, elapsed text and key names come from static functions and are checked without an
 * instance. Signal spies separate the frequent level and elapsed updates from the general change
 * signal. No window is created, so failures point at the model's rules and not at drawing.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

#include "LorvanApp/ViewModels/Dictation/DictationPillModel.h"
#include "LorvanApp/ViewModels/Home/ShortcutHint.h"
#include "inject/HotkeyTrigger.h"

namespace {

using LorvanApp::DictationPillModel;
using LorvanApp::ShortcutHint;
using Status = DictationPillModel::Status;
using Tint = DictationPillModel::Tint;
using Trailing = DictationPillModel::Trailing;

TEST(DictationPill, ContentByState) {
    // The fields from status to download are inputs; those from title on are expected results. The
    // text in what only labels a failure message.
    struct Case {
        const char* what;
        Status status;
        bool handsFree;
        const char* language;
        std::optional<double> download;
        QString title, hint, symbol;
        Tint tint;
        bool progress, pulsing;
        Trailing trailing;
    };
    // Every case passes this message to setStatus, but only the notice and error rows expect it as
    // their title. The other rows prove that a message left over in another status is not
    // displayed.
    const QString notice = QStringLiteral("Pasted the plain transcription instead.");
    // In these rows an empty symbol goes together with progress being true: the progress display
    // takes the symbol's place. Hands-free recording differs from plain recording by its lock, its
    // hint and the lack of pulsing. A known language shows while polishing but not while
    // transcribing.
    const Case cases[] = {
        {"idle", Status::Idle, false, "", {}, "Ready", "", "mic", Tint::Plain, false, false, Trailing::Nothing},
        {"recording",
         Status::Recording,
         false,
         "",
         {},
         "Listening…",
         "",
         "mic.fill",
         Tint::Accent,
         false,
         true,
         Trailing::Meter},
        {"hands-free",
         Status::Recording,
         true,
         "",
         {},
         "Hands-free",
         "⌘ to finish · esc to cancel",
         "lock.fill",
         Tint::Accent,
         false,
         false,
         Trailing::Meter},
        {"transcribing",
         Status::Transcribing,
         false,
         "de",
         {},
         "Transcribing…",
         "",
         "",
         Tint::Plain,
         true,
         false,
         Trailing::Nothing},
        {"polishing, language known",
         Status::Polishing,
         false,
         "de",
         {},
         "Polishing…",
         "",
         "",
         Tint::Plain,
         true,
         false,
         Trailing::Language},
        {"polishing, no language",
         Status::Polishing,
         false,
         "",
         {},
         "Polishing…",
         "",
         "",
         Tint::Plain,
         true,
         false,
         Trailing::Nothing},
        {"notice",
         Status::Notice,
         false,
         "",
         {},
         notice,
         "",
         "doc.on.clipboard.fill",
         Tint::Accent,
         false,
         false,
         Trailing::Nothing},
        {"notice with download", Status::Notice, false, "", 0.5, notice, "", "arrow.down.circle.fill", Tint::Accent,
         false, false, Trailing::Nothing},
        {"error",
         Status::Error,
         false,
         "",
         {},
         notice,
         "",
         "exclamationmark.triangle.fill",
         Tint::Warning,
         false,
         false,
         Trailing::Nothing},
    };
    for (const auto& c : cases) {
        // A new model for each case keeps one row's language or download from leaking into the
        // next.
        DictationPillModel model;
        // The key is set for all rows, yet only the hands-free row expects a hint, so having a key
        // is not enough to show one.
        model.setKey(QStringLiteral("⌘"));
        model.setHandsFree(c.handsFree);
        model.setLanguage(QString::fromUtf8(c.language));
        model.setDownload(c.download);
        // The status comes last, so the model has to keep the values set before it through the
        // status change.
        model.setStatus(c.status, notice);
        EXPECT_EQ(model.title(), c.title) << c.what;
        EXPECT_EQ(model.hint(), c.hint) << c.what;
        EXPECT_EQ(model.symbol(), c.symbol) << c.what;
        EXPECT_EQ(model.symbolTint(), c.tint) << c.what;
        EXPECT_EQ(model.showsProgress(), c.progress) << c.what;
        EXPECT_EQ(model.pulsing(), c.pulsing) << c.what;
        EXPECT_EQ(model.trailing(), c.trailing) << c.what;
        // This equality holds because the only row with a download is a notice. A row with a
        // download in another status would need its own expected value.
        EXPECT_EQ(model.showsDownload(), c.download.has_value()) << c.what;
    }
}

TEST(DictationPill, LanguageLabelIsUpperCase) {
    DictationPillModel model;
    model.setLanguage(QStringLiteral("de"));
    EXPECT_EQ(model.languageLabel(), QStringLiteral("DE"));
}

TEST(DictationPill, MeterBarsAtSilenceAndFullLevel) {
    // Heights run from 3 to 20, so each is 3 + 17 × weight at full level: 10.65 gives a weight of
    // 0.45, 15.75 gives 0.75 and 17.45 gives 0.85. The table needs an entry for each bar up to
    // barCount.
    const double full[] = {10.65, 15.75, 20, 17.45, 20, 15.75, 10.65};
    for (int bar = 0; bar < DictationPillModel::barCount; ++bar) {
        EXPECT_DOUBLE_EQ(DictationPillModel::barHeight(0, bar), 3) << bar;
        EXPECT_DOUBLE_EQ(DictationPillModel::barOpacity(0, bar), 0.28) << bar;
        EXPECT_NEAR(DictationPillModel::barHeight(1, bar), full[bar], 1e-9) << bar;
        // Out-of-range levels draw as 0 and 1.
        EXPECT_DOUBLE_EQ(DictationPillModel::barHeight(-0.5, bar), 3) << bar;
        // NaN compares false with every number, so a plain range check can let it through; it has
        // to draw as silence.
        EXPECT_DOUBLE_EQ(DictationPillModel::barHeight(NAN, bar), 3) << bar;
        EXPECT_NEAR(DictationPillModel::barHeight(3.0, bar), full[bar], 1e-9) << bar;
    }
    // Opacity saturates where 1.4 × weight × level reaches 1.
    EXPECT_DOUBLE_EQ(DictationPillModel::barOpacity(1, 2), 1.0);
    // The outer bar's weight is 0.45, and 1.4 × 0.45 = 0.63 stays below the limit, giving an
    // opacity of about 0.73.
    EXPECT_NEAR(DictationPillModel::barOpacity(1, 0), 0.28 + 0.72 * 0.63, 1e-12);
}

TEST(DictationPill, ElapsedTimeSwitchesToMinutesAtSixtySeconds) {
    EXPECT_EQ(DictationPillModel::elapsedText(0), QStringLiteral("0.0s"));
    EXPECT_EQ(DictationPillModel::elapsedText(2.44), QStringLiteral("2.4s"));
    EXPECT_EQ(DictationPillModel::elapsedText(59.94), QStringLiteral("59.9s"));
    EXPECT_EQ(DictationPillModel::elapsedText(60), QStringLiteral("1:00"));
    // From a minute on the tenths are gone: 75.4 s is one minute and 15 seconds. An hours field
    // appears at 3600 s.
    EXPECT_EQ(DictationPillModel::elapsedText(75.4), QStringLiteral("1:15"));
    EXPECT_EQ(DictationPillModel::elapsedText(3600), QStringLiteral("1:00:00"));
}

TEST(DictationPill, DownloadFillHasAFloorAndAFullWidth) {
    DictationPillModel model;
    model.setStatus(Status::Notice, QStringLiteral("Downloading"));
    struct Case {
        double fraction, width;
    };
    // The full width is 220 and the floor 4.4, which a fraction of 0.02 reaches exactly. 0.004
    // would give 0.88 and is raised to the floor; 1.7 is held at 220.
    const Case cases[] = {{0, 4.4}, {0.004, 4.4}, {0.02, 4.4}, {0.5, 110}, {0.999, 219.78}, {1, 220}, {1.7, 220}};
    for (const auto& c : cases) {
        model.setDownload(c.fraction);
        EXPECT_NEAR(model.downloadFillWidth(), c.width, 1e-9) << c.fraction;
    }
    // Outside a notice the bar is not shown.
    model.setStatus(Status::Recording);
    // No call here clears the fraction, so the status change alone hides the bar.
    EXPECT_FALSE(model.showsDownload());
}

TEST(DictationPill, TheHandsFreeHintNamesThePcKey) {
    // A PC keyboard has no Option key, and the face "Alt" is on both Alt keys while only the right one
    // finishes: the hint names the key that counts, as the home page's caps do.
    const std::pair<const char*, const char*> cases[] = {{"rightOption", "Right Alt"},
                                                         {"rightCommand", "Right Super"},
                                                         {"rightControl", "Right Ctrl"},
                                                         {"fn", "Fn"},
                                                         {"leftShift", ""}};
    for (const auto& [raw, label] : cases) {
        EXPECT_EQ(DictationPillModel::keySymbol(QString::fromLatin1(raw)), QString::fromUtf8(label)) << raw;
        // A key without a label leaves the loop here, before fromRawValue's result is
        // dereferenced, which needs a trigger to have been found.
        if (*label == 0) continue;
        const auto name = LorvanInject::HotkeyTriggers::displayName(*LorvanInject::HotkeyTriggers::fromRawValue(raw));
        // Ties the pill to the home page's label for the same trigger, so changing the wording in
        // one place only fails here.
        EXPECT_EQ(DictationPillModel::keySymbol(QString::fromLatin1(raw)).toStdString(), ShortcutHint::shortLabel(name));
    }
    DictationPillModel model;
    model.setStatus(Status::Recording);
    model.setHandsFree(true);
    model.setKey(DictationPillModel::keySymbol("rightOption"));
    EXPECT_EQ(model.hint(), QStringLiteral("Right Alt to finish · esc to cancel"));
}

TEST(DictationPill, TheLevelAloneRedrawsOnlyTheMeter) {
    DictationPillModel model;
    QSignalSpy changed(&model, &DictationPillModel::changed);
    QSignalSpy level(&model, &DictationPillModel::levelChanged);
    QSignalSpy elapsed(&model, &DictationPillModel::elapsedChanged);
    model.setLevel(0.4);
    // Setting the same level again must not signal, hence one levelChanged for two calls.
    model.setLevel(0.4);
    model.setElapsed(1.0);
    EXPECT_EQ(level.count(), 1);
    EXPECT_EQ(elapsed.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    model.setStatus(Status::Recording);
    EXPECT_EQ(changed.count(), 1);
}


// A screen reader is told by itself what the pill says of a notice or a failure, whatever window is in
// front; never that a dictation began or runs, which the microphone would hear it say.
TEST(DictationPill, AReaderIsToldNoticesAndFailuresOnly) {
    const QString message = QStringLiteral("No sound server answered, so nothing can be recorded.");
    // The message is passed with every status, so the empty announcements come from the status and
    // not from a missing text.
    const std::pair<Status, QString> cases[] = {{Status::Idle, {}},         {Status::Recording, {}},
                                                {Status::Transcribing, {}}, {Status::Polishing, {}},
                                                {Status::Notice, message},  {Status::Error, message}};
    DictationPillModel pill;
    for (const auto& [status, heard] : cases) {
        pill.setStatus(status, message);
        EXPECT_EQ(pill.announcement(), heard) << static_cast<int>(status);
    }
}

}  // namespace
