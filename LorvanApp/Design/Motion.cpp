#include "LorvanApp/Design/Motion.h"

#include <QVariant>

#include <cmath>

namespace LorvanApp {

namespace {
struct Durations {
    std::array<int, Motion::tokens.size()> tokens{};
    int meter = 0;
};

const Durations& durations() {
    static const Durations found = [] {
        Durations d;
        for (std::size_t i = 0; i < Motion::tokens.size(); ++i) d.tokens[i] = Motion::durationOf(Motion::tokens[i].spring);
        d.meter = Motion::durationOf(Motion::meterSpring);
        return d;
    }();
    return found;
}
}  // namespace

int Motion::durationOf(const Spring& spring) {
    return static_cast<int>(std::lround(spring.settleTime() * 1000));
}

int Motion::durationOf(std::string_view token) {
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].name == token) return durations().tokens[i];
    return 0;
}

int Motion::meter() const {
    return durations().meter;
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
    if (animation) animation->setProperty("easing", QVariant::fromValue(meter ? meterCurve() : curve()));
}

}  // namespace LorvanApp
