/*
 * Computes the look of the small indicators as plain functions of time and level, and runs the
 * clock that supplies the time. The functions keep no state, so indicators given the same `t` stay
 * in step; the LiveClock methods of the same names only forward to them. The clock's timer runs
 * while `users_` is above zero and `paused_` is false, and a change to either goes through
 * `update`.
 */
#include "Indicators.h"

#include <QDateTime>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Appearance.h"

namespace LorvanApp {

namespace Indicators {

double timeBase(double unixSeconds) { return unixSeconds - 978307200.0; }

double pulseOpacity(double t, double period, double lowest, bool reduceMotion) {
    if (reduceMotion) return 1;
    return lowest + (0.5 * std::cos(2 * std::numbers::pi * t / period) + 0.5) * (1 - lowest);
}

// The cast keeps the division from truncating to 0. At level 0.5 bars 0 to 5 are lit (5 / 12 is
// about 0.42), while bar 6 gives exactly 0.5 and stays dark.
bool meterBarLit(int bar, double level) { return static_cast<double>(bar) / 12 < level; }

const char* meterHelp(double level) {
    return level > 0.02 ? "The microphone is hearing you." : "Nothing is reaching the microphone.";
}

// The power of 0.8 lifts quiet levels: at level 0.5 and height 20, the middle bar gets 0.574 * 20
// * 1.0, about 11.5, and bar 4 about 5.2.
double levelBarHeight(int bar, double level, double height) {
    static constexpr double weights[] = {0.5, 0.85, 1.0, 0.75, 0.45};
    if (bar < 0 || bar > 4) return 3;
    const double c = std::clamp(level, 0.0, 1.0);
    return std::max(std::pow(c, 0.8) * height * weights[bar], 3.0);
}

namespace {
// Half of each cycle of about 1.26 s is cut to 0, so a dot rests between hops; each next dot lags
// by 0.8 / 5 = 0.16 s.
double rise(double t, int dot) { return std::max(0.0, std::sin(5 * t - 0.8 * dot)); }
}  // namespace

double typingDotOpacity(double t, int dot) { return 0.35 + 0.65 * rise(t, dot); }

double typingDotOffset(double t, int dot, double size, bool reduceMotion) {
    return reduceMotion ? 0 : -0.5 * size * rise(t, dot);
}

}  // namespace Indicators

LiveClock::LiveClock(QObject* parent) : QObject(parent) {
    timer_.setInterval(33);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &LiveClock::tick);
    tick();
}

LiveClock* LiveClock::create(QQmlEngine* engine, QJSEngine*) {
    auto* clock = new LiveClock;
    // Paused with the engine's reduce-motion wish.
    const int appearanceType = qmlTypeId("Miravo.Design", 1, 0, "Appearance");
    if (auto* appearance = engine->singletonInstance<Appearance*>(appearanceType)) {
        clock->setPaused(appearance->reduceMotion());
        connect(appearance, &Appearance::reduceMotionChanged, clock,
                [clock, appearance] { clock->setPaused(appearance->reduceMotion()); });
    }
    return clock;
}

void LiveClock::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    Q_EMIT pausedChanged();
    update();
}

// Stopping at 0 absorbs a surplus -1, so the next +1 still starts the clock.
void LiveClock::use(int delta) {
    users_ = std::max(0, users_ + delta);
    update();
}

void LiveClock::update() {
    const bool run = users_ > 0 && !paused_;
    if (run && !timer_.isActive()) {
        // Refreshes the time at once, since the timer's first timeout comes only 33 ms later and
        // `seconds_` has stood still while stopped.
        tick();
        timer_.start();
    } else if (!run) {
        timer_.stop();
    }
}

void LiveClock::tick() {
    seconds_ = Indicators::timeBase(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000);
    Q_EMIT secondsChanged();
}

double LiveClock::pulseOpacity(double t, double period, double lowest, bool reduceMotion) {
    return Indicators::pulseOpacity(t, period, lowest, reduceMotion);
}
bool LiveClock::meterBarLit(int bar, double level) { return Indicators::meterBarLit(bar, level); }
QString LiveClock::meterHelp(double level) { return QString::fromUtf8(Indicators::meterHelp(level)); }
double LiveClock::levelBarHeight(int bar, double level, double height) {
    return Indicators::levelBarHeight(bar, level, height);
}
double LiveClock::typingDotOpacity(double t, int dot) { return Indicators::typingDotOpacity(t, dot); }
double LiveClock::typingDotOffset(double t, int dot, double size, bool reduceMotion) {
    return Indicators::typingDotOffset(t, dot, size, reduceMotion);
}

}  // namespace LorvanApp
