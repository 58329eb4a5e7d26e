/*
 * Turns springs into what a QML animation takes: a length in whole milliseconds and an easing
 * curve.
 */
#include "LorvanApp/Design/Motion.h"

#include <QVariant>

#include <cmath>

namespace LorvanApp {

int Motion::durationOf(const Spring& spring) {
    // Seconds to the nearest millisecond: 0.2504 gives 250.
    return static_cast<int>(std::lround(spring.animationTime() * 1000));
}

int Motion::durationOf(std::string_view token) {
    for (const auto& row : tokens)
        if (row.name == token) return durationOf(row.spring);
    // An unknown name gives a length of zero, not an error.
    return 0;
}

QEasingCurve Motion::curve() {
    QEasingCurve curve;
    curve.setCustomType(&criticalSpringEasing);
    return curve;
}

QEasingCurve Motion::meterCurve() {
    QEasingCurve curve;
    curve.setCustomType(&meterSpringEasing);
    return curve;
}

void Motion::applyCurve(QObject* animation, bool meter) {
    // A null animation is ignored.
    if (animation) animation->setProperty("easing", QVariant::fromValue(meter ? meterCurve() : curve()));
}

}  // namespace LorvanApp
