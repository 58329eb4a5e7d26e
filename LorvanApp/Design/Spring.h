#pragma once

namespace LorvanApp {

// A spring of unit mass, given as the design tokens give it: the response (period of the undamped
// oscillation, in seconds) and the damping fraction (1 is critical: no overshoot). Moves from 0 to 1
// starting at rest.
struct Spring {
    double response = 0;
    double dampingFraction = 1;

    double stiffness() const;  // (2π / response)²
    double damping() const;    // 4π × damping fraction / response
    double value(double seconds) const;
    // The time from which the value stays within `tolerance` of 1: how long an animation of it runs.
    double settleTime(double tolerance = 0.001) const;
    // The settle time at the default tolerance, scaled from the spring of response 1 (a long scan done
    // once per damping fraction): what every animated delegate reads.
    double animationTime() const;
};

// The spring as an easing curve over its settle time: progress p in 0...1 maps to the spring's value at
// p × settleTime, scaled so it ends at exactly 1. Shapes depend on the damping fraction only, so every
// critically damped token shares one curve and differs in duration.
double criticalSpringEasing(double progress);
// The level meter's livelier spring (damping fraction 0.55), which overshoots on purpose.
inline constexpr double meterDampingFraction = 0.55;
double meterSpringEasing(double progress);

}  // namespace LorvanApp
