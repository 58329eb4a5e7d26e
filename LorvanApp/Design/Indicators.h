#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace LorvanApp {

// The arithmetic of the small live indicators: pulsing dots, level meters and typing dots.
namespace Indicators {
// Seconds since 2001-01-01 00:00 UTC, the time base every animated indicator shares.
double timeBase(double unixSeconds);
// Between 1 (t a whole number of periods) and `lowest` half a period later; 1 under reduce motion.
double pulseOpacity(double t, double period, double lowest, bool reduceMotion);
// Of the twelve meter bars, bar i is lit when i / 12 < level (the level is not clamped).
bool meterBarLit(int bar, double level);
const char* meterHelp(double level);
// Bar i of the five level bars, at least 3 points high; the level is clamped to 0…1.
double levelBarHeight(int bar, double level, double height);
double typingDotOpacity(double t, int dot);
double typingDotOffset(double t, int dot, double size, bool reduceMotion);
}  // namespace Indicators

// The indicators' rules for QML, and the one clock that moves them: it ticks at most 30 times a
// second while an indicator uses it and reduce motion is off, so all dots move in step.
class LiveClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)

public:
    explicit LiveClock(QObject* parent = nullptr);
    static LiveClock* create(QQmlEngine* engine, QJSEngine*);

    double seconds() const { return seconds_; }
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    // An indicator starts (+1) or stops (-1) needing the clock.
    Q_INVOKABLE void use(int delta);
    int users() const { return users_; }
    bool running() const { return timer_.isActive(); }

    Q_INVOKABLE static double pulseOpacity(double t, double period, double lowest, bool reduceMotion);
    Q_INVOKABLE static bool meterBarLit(int bar, double level);
    Q_INVOKABLE static QString meterHelp(double level);
    Q_INVOKABLE static double levelBarHeight(int bar, double level, double height);
    Q_INVOKABLE static double typingDotOpacity(double t, int dot);
    Q_INVOKABLE static double typingDotOffset(double t, int dot, double size, bool reduceMotion);

Q_SIGNALS:
    void secondsChanged();
    void pausedChanged();

private:
    void tick();
    void update();

    QTimer timer_;
    double seconds_ = 0;
    bool paused_ = false;
    int users_ = 0;
};

}  // namespace LorvanApp
