#include "LorvanApp/Design/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace LorvanApp {

namespace {
constexpr double twoPi = 2 * std::numbers::pi;

// One spring of response 1 serves every response: time scales with it and the shape stays. Its
// settle time is found once for each damping fraction the design uses.
double unitSettleTime(double dampingFraction) {
    static const double critical = Spring{1.0, 1.0}.settleTime();
    static const double meter = Spring{1.0, meterDampingFraction}.settleTime();
    if (dampingFraction == 1.0) return critical;
    if (dampingFraction == meterDampingFraction) return meter;
    return Spring{1.0, dampingFraction}.settleTime();
}

// A falling bound on a spring's distance from 1 at `t`: an oscillating spring's decay envelope, the
// distance itself for one that does not overshoot.
double distanceBound(const Spring& spring, double t) {
    const double omega = twoPi / spring.response;
    const double zeta = spring.dampingFraction;
    if (zeta == 1.0) return (1 + omega * t) * std::exp(-omega * t);
    if (zeta < 1.0) return std::exp(-zeta * omega * t) / std::sqrt(1 - zeta * zeta);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    return (-r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r1 - r2);
}

double normalisedEasing(double dampingFraction, double progress) {
    const Spring spring{1.0, dampingFraction};
    const double settle = unitSettleTime(dampingFraction);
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
    // re-enters and leaves it, so the first entry is not enough. Once the bound is well inside the band
    // the value never leaves it again, and the scan can stop.
    const double step = response / 2000;
    const double horizon = 40 * response;
    double last = 0;
    for (double t = 0; t <= horizon; t += step) {
        if (std::abs(1 - value(t)) > tolerance)
            last = t + step;
        else if (distanceBound(*this, t) <= tolerance / 2)
            break;
    }
    return last;
}

double Spring::animationTime() const {
    return response * unitSettleTime(dampingFraction);
}

double criticalSpringEasing(double progress) {
    return normalisedEasing(1.0, progress);
}
double meterSpringEasing(double progress) {
    return normalisedEasing(meterDampingFraction, progress);
}

}  // namespace LorvanApp
