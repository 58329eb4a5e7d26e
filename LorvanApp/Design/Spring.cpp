#include "LorvanApp/Design/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace LorvanApp {

namespace {
constexpr double twoPi = 2 * std::numbers::pi;

double normalisedEasing(double dampingFraction, double progress) {
    // One spring of response 1 serves every response: time scales with it and the shape stays.
    static const Spring critical{1.0, 1.0};
    static const Spring meter{1.0, meterDampingFraction};
    const Spring& spring = dampingFraction == 1.0 ? critical : meter;
    static const double criticalSettle = critical.settleTime();
    static const double meterSettle = meter.settleTime();
    const double settle = dampingFraction == 1.0 ? criticalSettle : meterSettle;
    const double p = std::clamp(progress, 0.0, 1.0);
    return spring.value(p * settle) / spring.value(settle);
}
}  // namespace

double Spring::stiffness() const {
    const double omega = twoPi / response;
    return omega * omega;
}

double Spring::damping() const {
    return 2 * twoPi * dampingFraction / response;
}

double Spring::value(double t) const {
    if (t <= 0) return 0;
    const double omega = twoPi / response;
    const double zeta = dampingFraction;
    if (zeta == 1.0) return 1 - (1 + omega * t) * std::exp(-omega * t);
    if (zeta < 1.0) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
    }
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    return 1 + (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r1 - r2);
}

double Spring::settleTime(double tolerance) const {
    // Scan in fine steps for the last moment the value is outside the band; an oscillating spring
    // re-enters and leaves it, so the first entry is not enough.
    const double step = response / 2000;
    const double horizon = 40 * response;
    double last = 0;
    for (double t = 0; t <= horizon; t += step)
        if (std::abs(1 - value(t)) > tolerance) last = t + step;
    return last;
}

double criticalSpringEasing(double progress) {
    return normalisedEasing(1.0, progress);
}
double meterSpringEasing(double progress) {
    return normalisedEasing(meterDampingFraction, progress);
}

}  // namespace LorvanApp
