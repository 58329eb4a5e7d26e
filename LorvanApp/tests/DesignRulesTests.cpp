/*
 * Checks the design module's rules as plain C++ calls, with no QML scene loaded. Several tests
 * walk a table of inputs with expected results and stream the case into the failure message, since
 * one test body covers many rows. The spring tests build on each other's facts: the token
 * constants, then the settle times, then the lengths and easings derived from them. Objects with
 * state, such as the appearance and the live clock, are made anew in each test and driven through
 * a fixed order of calls, so their later expectations depend on the earlier steps.
 */
#include <QSignalSpy>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "LorvanApp/Design/Appearance.h"
#include "LorvanApp/Design/DesignRules.h"
#include "LorvanApp/Design/Indicators.h"
#include "LorvanApp/Design/Motion.h"
#include "LorvanApp/Design/ShadowPainter.h"
#include "LorvanApp/Design/Spring.h"

namespace {

using namespace LorvanApp;

TEST(ButtonWash, PrecedenceIsDisabledThenPressedThenHover) {
    struct Case {
        bool enabled, pressed;
        // Three states: true or false forces the hover, and nullopt leaves it to the pointer.
        std::optional<bool> preview;
        bool hovered;
        double wash;
    };
    const Case cases[] = {
        {false, true, true, true, 0},  // disabled wins over everything
        {true, true, std::nullopt, false, 0.14},
        {true, true, false, true, 0.14},  // pressing shows even where hover is forced off
        {true, false, std::nullopt, true, 0.065},
        {true, false, std::nullopt, false, 0},
        {true, false, true, false, 0.065},  // forced hover with no pointer
        {true, false, false, true, 0},      // forced off under the pointer
    };
    for (const auto& c : cases) {
        // The preview is settled against the pointer first, then the wash is chosen from the
        // result. Enabled, pressed, preview false and hovered gives an effective hover of false,
        // yet the press still yields 0.14.
        EXPECT_DOUBLE_EQ(ButtonWash::opacity(c.enabled, c.pressed, ButtonWash::effectiveHover(c.preview, c.hovered)),
                         c.wash)
            << c.enabled << c.pressed << c.preview.has_value() << c.hovered;
        // The same rule through its QVariant form. An invalid QVariant has to act as nullopt does;
        // QVariant(false) is a value and forces the hover off.
        const QVariant preview = c.preview ? QVariant(*c.preview) : QVariant();
        EXPECT_DOUBLE_EQ(DesignRules::washOpacity(c.enabled, c.pressed, preview, c.hovered), c.wash);
    }
}

// The name is not normalised first: the accented e as one code point lands in slot 2, while the
// same letter written as e plus a combining accent lands in slot 1. Changing how the slot is found
// would give existing speakers other colours.
TEST(SpeakerHue, SlotsFollowTheNameAsGiven) {
    EXPECT_EQ(DesignRules::speakerSlot(QString()), 0);  // empty: violet
    EXPECT_EQ(DesignRules::speakerSlot(QStringLiteral("A")), 2);
    EXPECT_EQ(DesignRules::speakerSlot(QStringLiteral("\u00E9")), 2);
    EXPECT_EQ(DesignRules::speakerSlot(QStringLiteral("e\u0301")), 1);
    EXPECT_EQ(DesignRules::speakerSlot(QStringLiteral("Speaker 1")), 5);
}

// Critical damping means a damping of twice the square root of the stiffness. For "state" the root
// of 584.0 is about 24.17, and doubled that is 48.33.
TEST(Spring, TokensAreCriticallyDampedWithTheGivenStiffness) {
    struct Case {
        const char* token;
        double stiffness, damping;
    };
    const Case cases[] = {
        {"hover", 1218.5, 69.81}, {"press", 3947.8, 125.66}, {"state", 584.0, 48.33}, {"reveal", 304.6, 34.91}};
    for (const auto& c : cases) {
        const Spring* spring = nullptr;
        // Rows are bound by reference, so the pointer kept from the loop refers to the table's own
        // spring; with a copied row it would dangle once the loop ends.
        for (const auto& row : Motion::tokens)
            if (row.name == c.token) spring = &row.spring;
        ASSERT_NE(spring, nullptr) << c.token;
        EXPECT_NEAR(spring->stiffness(), c.stiffness, 0.1) << c.token;
        EXPECT_NEAR(spring->damping(), c.damping, 0.01) << c.token;
        // Never past the target, and ever closer to it.
        double previous = 0;
        for (double t = 0; t <= 2; t += 0.001) {
            const double v = spring->value(t);
            EXPECT_LE(v, 1.0) << c.token << " at " << t;
            // Equal neighbours are allowed, because close to the target two samples a millisecond
            // apart can round to the same double.
            EXPECT_GE(v, previous) << c.token << " at " << t;
            previous = v;
        }
    }
}

TEST(Spring, DurationsAreSettleTimesInResponseOrder) {
    Motion motion;
    EXPECT_LT(motion.press(), motion.hover());
    EXPECT_LT(motion.hover(), motion.state());
    EXPECT_LT(motion.state(), motion.reveal());
    // A critically damped spring is within 0.1 % of its target after about 1.47 responses.
    EXPECT_NEAR(motion.state(), 1.469 * 260, 5);
    // A response of 0.26 s with damping fraction 1. The next two checks bracket the settle time:
    // at nine tenths of it the spring is still more than 0.1 % away, so a settle time that is
    // merely long enough would fail.
    const Spring state{0.26, 1.0};
    EXPECT_GT(std::abs(1 - state.value(state.settleTime() * 0.9)), 0.001);
    EXPECT_LE(std::abs(1 - state.value(state.settleTime())), 0.001);
}

TEST(Spring, EachTokenKeepsItsOwnSpringsLength) {
    // The lengths are found once and looked up by name: each name gives its own spring's, every time.
    Motion motion;
    // Must stay in the order of Motion::tokens, since the loop pairs the two by index.
    const int byProperty[] = {motion.hover(), motion.press(), motion.state(), motion.reveal()};
    for (std::size_t i = 0; i < Motion::tokens.size(); ++i) {
        const auto& token = Motion::tokens[i];
        EXPECT_EQ(Motion::durationOf(token.name), Motion::durationOf(token.spring)) << token.name;
        EXPECT_EQ(byProperty[i], Motion::durationOf(token.spring)) << token.name;
    }
    EXPECT_EQ(motion.meter(), Motion::durationOf(Motion::meterSpring));
    // An unknown name gives a length of 0 and does not fail, so a misspelled token would show as
    // an animation that takes no time.
    EXPECT_EQ(Motion::durationOf("bounce"), 0);
    // Scaled from one spring of response 1 per damping fraction, each length is still its spring's
    // own settle time.
    std::vector<Spring> springs{Motion::meterSpring, {0.3, 0.8}};
    for (const auto& token : Motion::tokens) springs.push_back(token.spring);
    // At damping fraction 1 a spring of response 1 settles after about 1.469, so one of response
    // 0.26 takes about 0.382. The first two springs in the list have fractions below 1, where that
    // factor is a different one.
    for (const auto& spring : springs)
        EXPECT_NEAR(spring.animationTime(), spring.settleTime(), 1e-9)
            << spring.response << " s, damping fraction " << spring.dampingFraction;
}

TEST(Spring, EasingStartsAtZeroEndsAtOneAndNeverOvershoots) {
    EXPECT_DOUBLE_EQ(criticalSpringEasing(0), 0);
    // A spring is only within 0.1 % of its target when it counts as settled, so the easing has to
    // close that last gap for an animation to end on its target value.
    EXPECT_DOUBLE_EQ(criticalSpringEasing(1), 1);
    double previous = 0;
    for (int i = 0; i <= 1000; ++i) {
        // Dividing a whole index makes the last sample exactly 1; adding 0.001 a thousand times
        // would drift.
        const double v = criticalSpringEasing(i / 1000.0);
        EXPECT_LE(v, 1.0);
        EXPECT_GE(v, previous);
        previous = v;
    }
    // The same curve reaches Qt's animations.
    const QEasingCurve curve = Motion::curve();
    // Compared halfway, since agreement at the two ends would hold for other curves too.
    EXPECT_NEAR(curve.valueForProgress(0.5), criticalSpringEasing(0.5), 1e-12);
}

TEST(Spring, TheMeterSpringOvershootsAndSettles) {
    double peak = 0;
    for (int i = 0; i <= 1000; ++i) peak = std::max(peak, meterSpringEasing(i / 1000.0));
    EXPECT_GT(peak, 1.05);
    EXPECT_DOUBLE_EQ(meterSpringEasing(1), 1);
    EXPECT_GT(Motion::durationOf(Motion::meterSpring), Motion::durationOf("hover"));
}

// Kilobytes are written whole, megabytes with up to one decimal and gigabytes with up to two, with
// trailing zeros dropped.
TEST(FileSize, WrittenInDecimalUnits) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Rounding can carry into the next unit: 999,999 bytes would round to 1000 KB and is written
    // as 1 MB. Likewise 629.96 MB rounds to 630.0 and loses its zero.
    const Case cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {2'520'000, "2.5 MB"},
        {315'000'000, "315 MB"},
        {630'000'000, "630 MB"},
        {629'960'000, "630 MB"},
        {1'234'567'890, "1.23 GB"},
        {2'000'000'000, "2 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileSizeText(c.bytes), c.text) << c.bytes;
}

// A shadow made from a small blur stretched looks as the shape blurred whole, at every size and scale: the
// largest difference in any pixel's opacity is one step.
TEST(SoftShadow, AStretchedShadowMatchesTheShapeBlurredWhole) {
    namespace ShadowImages = LorvanApp::ShadowImages;
    using LorvanApp::ShadowShape;
    struct Case {
        ShadowShape shape;
        int width, height;
        double ratio;
    };
    // A shape starts with its corner rounding, as the pill's 30 for a height of 60 shows; its
    // third and fourth numbers are the offsets.
    const Case cases[] = {
        {{16, 6, 0, 2, 0.035}, 788, 340, 1},    // a day's card of dictations
        {{16, 6, 0, 2, 0.035}, 788, 3000, 1},   // a long one
        {{14, 14, 0, 5, 0.08}, 254, 112, 2},    // a lifted tile on a doubled screen
        {{30, 12, 0, 5, 0.2}, 320, 60, 1},      // the pill: its rounding is half its height
        {{7, 2, 0, 1, 0.08}, 90, 24, 1},        // a segment, too small to stretch
        {{0, 6, 3, -2, 0.5}, 200, 150, 1.25},   // square corners, offset both ways, a fractional scale
    };
    for (const auto& c : cases) {
        const QImage drawn = ShadowImages::draw(c.shape, c.width, c.height, c.ratio);
        const QImage whole = ShadowImages::blurred(c.shape, c.width, c.height, c.ratio);
        // Both images are read below with the bounds of the second, so a difference in size has to
        // end the test here.
        ASSERT_EQ(drawn.size(), whole.size()) << c.width << "x" << c.height;
        int worst = 0;
        int strongest = 0;
        for (int y = 0; y < whole.height(); ++y) {
            // Reading a row as QRgb relies on both images having 32 bits per pixel with alpha in
            // the top byte.
            const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
            for (int x = 0; x < whole.width(); ++x) {
                worst = std::max(worst, std::abs(qAlpha(a[x]) - qAlpha(b[x])));
                strongest = std::max(strongest, qAlpha(b[x]));
            }
        }
        EXPECT_LE(worst, 1) << c.width << "x" << c.height << " at " << c.ratio;
        // Two fully transparent images would match perfectly, so the reference must contain some
        // shadow.
        EXPECT_GT(strongest, 0) << "no shadow at all for " << c.width << "x" << c.height;
        // Inside the shape nothing is darkened.
        const int margin = (whole.width() - static_cast<int>(c.width)) / 2;
        EXPECT_EQ(qAlpha(whole.pixel(margin + c.width / 2, margin + c.height / 2)), 0);
    }
    // A shadow seen again is not blurred again.
    const int before = ShadowImages::blurredCount();
    // Neither height was drawn above, but the shape and scale were, so the small blur made in the
    // loop has to serve for any length of card.
    ShadowImages::draw(cases[0].shape, 788, 1200, 1);
    ShadowImages::draw(cases[0].shape, 788, 1900, 1);
    EXPECT_EQ(ShadowImages::blurredCount(), before);
}

TEST(Appearance, OverridesWinOverTheDesktopAndChangesAreAnnounced) {
    Appearance appearance;
    appearance.setDarkOverride(QVariant());
    appearance.setReduceMotionOverride(QVariant());
    // The spies are attached after the overrides are cleared, so a signal from that setup is not
    // counted.
    QSignalSpy dark(&appearance, &Appearance::darkChanged);
    QSignalSpy reduce(&appearance, &Appearance::reduceMotionChanged);

    EXPECT_FALSE(appearance.dark());
    appearance.setDesktopColorScheme(1);
    EXPECT_TRUE(appearance.dark());
    appearance.setDesktopColorScheme(1);  // unchanged: no signal
    EXPECT_EQ(dark.count(), 1);
    appearance.setDarkOverride(false);
    EXPECT_FALSE(appearance.dark());
    appearance.setDesktopColorScheme(0);  // hidden by the override
    // One signal came from the desktop turning dark and one from the override turning it light.
    // The desktop's change under the override leaves dark() as it was and announces nothing.
    EXPECT_EQ(dark.count(), 2);
    appearance.setDarkOverride(QVariant());
    EXPECT_FALSE(appearance.dark());  // "no preference" reads as light
    appearance.setDesktopColorScheme(2);
    EXPECT_FALSE(appearance.dark());

    // The sense is inverted here: animations off on the desktop means reduced motion on.
    appearance.setDesktopAnimations(false);
    EXPECT_TRUE(appearance.reduceMotion());
    appearance.setReduceMotionOverride(false);
    EXPECT_FALSE(appearance.reduceMotion());
    EXPECT_EQ(reduce.count(), 2);

    // Portal settings arrive by group and key; others are ignored.
    appearance.applySetting("org.freedesktop.appearance", "color-scheme", 1u);
    EXPECT_TRUE(appearance.dark());
    // As a color-scheme, 2 reads as light, so staying dark shows that the key is checked and not
    // just the group.
    appearance.applySetting("org.freedesktop.appearance", "accent-color", 2u);
    EXPECT_TRUE(appearance.dark());
}

TEST(Appearance, EnvironmentTexts) {
    EXPECT_EQ(Appearance::darkFromText("dark"), true);
    EXPECT_EQ(Appearance::darkFromText("light"), false);
    EXPECT_EQ(Appearance::darkFromText("auto"), std::nullopt);
    // A null pointer is what getenv returns for an unset variable; it counts as no choice, as
    // unknown text does.
    EXPECT_EQ(Appearance::darkFromText(nullptr), std::nullopt);
    EXPECT_EQ(Appearance::flagFromText("1"), true);
    EXPECT_EQ(Appearance::flagFromText("false"), false);
    EXPECT_EQ(Appearance::flagFromText(""), std::nullopt);
}

}  // namespace

namespace {

TEST(ProgressTexts, DownloadLineAndPercent) {
    using LorvanApp::DesignRules;
    // Truncation keeps 100% for a finished download: 0.999 is 99.9 percent and shows as 99%.
    EXPECT_EQ(DesignRules::percentText(0), QStringLiteral("0%"));
    EXPECT_EQ(DesignRules::percentText(0.999), QStringLiteral("99%"));  // truncated, never rounded up
    EXPECT_EQ(DesignRules::percentText(1), QStringLiteral("100%"));
    EXPECT_EQ(DesignRules::downloadText(QStringLiteral("Parakeet Ultra"), 0.5, 630000000),
              QStringLiteral("Downloading Parakeet Ultra… 315 MB of 630 MB · 50%"));
    EXPECT_EQ(DesignRules::downloadText(QStringLiteral("Parakeet Ultra"), 0, 630000000),
              QStringLiteral("Downloading Parakeet Ultra… Zero KB of 630 MB · 0%"));
    EXPECT_EQ(DesignRules::preparingModelText(),
              QStringLiteral("Preparing the model for this computer… this takes a minute the first time"));
}


// Bar i of 12 is lit while i / 12 is strictly below the level. At 0.5 these are bars 0 to 5, six
// in all, and at exactly 1/12 the second bar is still dark.
TEST(Indicators, MeterLightsBarsBelowTheLevelAndExplainsSilence) {
    auto lit = [](double level) {
        int n = 0;
        for (int i = 0; i < 12; ++i) n += Indicators::meterBarLit(i, level) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(lit(0), 0);
    EXPECT_EQ(lit(0.001), 1);
    EXPECT_EQ(lit(1.0 / 12), 1);
    EXPECT_EQ(lit(0.5), 6);
    EXPECT_EQ(lit(11.0 / 12), 11);
    EXPECT_EQ(lit(11.0 / 12 + 1e-9), 12);
    EXPECT_EQ(lit(-1), 0);
    EXPECT_STREQ(Indicators::meterHelp(0), "Nothing is reaching the microphone.");
    EXPECT_STREQ(Indicators::meterHelp(0.02), "Nothing is reaching the microphone.");
    EXPECT_STREQ(Indicators::meterHelp(0.0201), "The microphone is hearing you.");
}

TEST(Indicators, LevelBarsFollowTheirWeightsWithTheLevelClamped) {
    // The weights 0.5, 0.85, 1, 0.75 and 0.45 times the bar height of 16. A level of 7 is clamped
    // to 1 and gives the same heights.
    const double atOne[] = {8, 13.6, 16, 12, 7.2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(Indicators::levelBarHeight(i, 1, 16), atOne[i], 1e-9);
        EXPECT_NEAR(Indicators::levelBarHeight(i, 7, 16), atOne[i], 1e-9);
        EXPECT_EQ(Indicators::levelBarHeight(i, 0, 22), 3);
        EXPECT_EQ(Indicators::levelBarHeight(i, -2, 22), 3);
    }
    // The middle bar has weight 1, so it shows the level's curve alone: 0.5 to the power 0.8 is
    // about 0.574, which makes about 12.6 of 22.
    EXPECT_NEAR(Indicators::levelBarHeight(2, 0.5, 22), std::pow(0.5, 0.8) * 22, 1e-9);
}

TEST(Indicators, PulseAndTypingDotsFollowTheSharedTime) {
    EXPECT_DOUBLE_EQ(Indicators::timeBase(978307200.0 + 4), 4);
    // The arguments are time, period, lowest opacity and whether motion is reduced. Whole periods
    // give 1, half a period the lowest value, and a quarter the midpoint: between 1 and 0.3 that
    // is 0.65.
    EXPECT_NEAR(Indicators::pulseOpacity(4, 2, 0.35, false), 1, 1e-12);
    EXPECT_NEAR(Indicators::pulseOpacity(5, 2, 0.35, false), 0.35, 1e-12);
    EXPECT_NEAR(Indicators::pulseOpacity(3.2 * 0.25, 3.2, 0.3, false), 0.65, 1e-12);
    EXPECT_EQ(Indicators::pulseOpacity(5, 2, 0.35, true), 1);

    // At t = pi/10 the first dot is at the top of its rise; the third rests.
    const double t = std::numbers::pi / 10;
    EXPECT_NEAR(Indicators::typingDotOpacity(t, 0), 1, 1e-12);
    EXPECT_NEAR(Indicators::typingDotOffset(t, 0, 6, false), -3, 1e-12);
    // Each dot runs 0.8 radians behind the one before. Here the second is at sin(0.771), about
    // 0.697, so its opacity is about 0.80.
    EXPECT_NEAR(Indicators::typingDotOpacity(t, 1), 0.35 + 0.65 * std::sin(std::numbers::pi / 2 - 0.8), 1e-12);
    EXPECT_NEAR(Indicators::typingDotOpacity(3 * std::numbers::pi / 10, 0), 0.35, 1e-12);
    // When the sine is negative the dot stays at rest and does not sink below its line.
    EXPECT_EQ(Indicators::typingDotOffset(3 * std::numbers::pi / 10, 0, 6, false), 0);
    EXPECT_EQ(Indicators::typingDotOffset(t, 0, 6, true), 0);
}

TEST(Indicators, TheClockRunsOnlyWhileUsedAndNotPaused) {
    LiveClock clock;
    EXPECT_FALSE(clock.running());
    clock.use(1);
    // Uses are counted, so the clock stops only after as many releases. Pausing leaves the count
    // alone, and the clock resumes by itself.
    clock.use(1);
    EXPECT_TRUE(clock.running());
    clock.setPaused(true);
    EXPECT_FALSE(clock.running());
    clock.setPaused(false);
    clock.use(-1);
    EXPECT_TRUE(clock.running());
    clock.use(-1);
    EXPECT_FALSE(clock.running());
    clock.use(-1);  // never below zero
    // Had the surplus release taken the count to -1, this use would only bring it back to 0 and
    // the clock would stay stopped.
    clock.use(1);
    EXPECT_TRUE(clock.running());
}

}  // namespace
