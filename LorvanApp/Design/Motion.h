#pragma once
#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <string_view>

#include "LorvanApp/Design/Spring.h"

namespace LorvanApp {

// The application's animation curves: critically damped springs that differ only in how fast they
// settle. QML animates with `Motion.curve` over a token's duration (its settle time), so hover,
// press, state and reveal changes ease alike and never overshoot.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int hover READ hover CONSTANT)
    Q_PROPERTY(int press READ press CONSTANT)
    Q_PROPERTY(int state READ state CONSTANT)
    Q_PROPERTY(int reveal READ reveal CONSTANT)
    // The dictation level meter's spring (response 0.18 s, damping fraction 0.55).
    Q_PROPERTY(int meter READ meter CONSTANT)

public:
    struct Token {
        std::string_view name;
        Spring spring;
    };
    static constexpr std::array<Token, 4> tokens{{
        {"hover", {0.18, 1.0}},
        {"press", {0.1, 1.0}},
        {"state", {0.26, 1.0}},
        {"reveal", {0.36, 1.0}},
    }};
    static constexpr Spring meterSpring{0.18, meterDampingFraction};

    using QObject::QObject;

    // A token's animation length in milliseconds: its spring's settle time.
    static int durationOf(const Spring& spring);
    static int durationOf(std::string_view token);

    int hover() const { return durationOf("hover"); }
    int press() const { return durationOf("press"); }
    int state() const { return durationOf("state"); }
    int reveal() const { return durationOf("reveal"); }
    int meter() const { return durationOf(meterSpring); }
    static QEasingCurve curve();
    static QEasingCurve meterCurve();
    // Gives a QML animation (anything with an `easing` property) the springs' curve, or the meter's.
    Q_INVOKABLE static void applyCurve(QObject* animation, bool meter = false);
};

}  // namespace LorvanApp
