/*
 * Reads tuning values from environment variables and lays them over the default echo settings.
 * Each value passes from text() through a strict parser that accepts the whole text or nothing,
 * and the set helpers leave a field untouched when they get no value. Nothing is cached apart from
 * the C locale, so each call sees the environment as it is at that moment.
 */
#include "audio/testing/TuningEnvironment.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

namespace LorvanAudio::testing {

namespace {

locale_t cLocale() {
    // Created on first use and kept for the life of the process. With it "0.5" parses the same
    // even where the process locale writes a decimal comma.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool startsBlank(std::string_view text) {
    if (text.empty()) return true;
    switch (text.front()) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '\0':
            return true;
        default:
            return false;
    }
}

template <class T, class Parse>
std::optional<T> parseWhole(std::string_view text, Parse parse) {
    // strtof and strtod skip leading white space themselves, so the check of the end pointer below
    // would not notice it.
    if (startsBlank(text)) return std::nullopt;
    // A string_view need not end in a null character, which the C parsers rely on.
    const std::string copy(text);
    char* end = nullptr;
    const T value = parse(copy.c_str(), &end, cLocale());
    // The first test catches text with no number at all, the second a number with something after
    // it, such as "0.5x".
    if (end == copy.c_str() || end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// A value past int's range stays past the setting's range instead of wrapping into it.
void setInteger(int& field, const char* name) {
    constexpr int64_t farOut = 1'000'000'000;
    // Cast directly, 5000000000 would typically become 705032704, which could pass for a real
    // setting; clamped, it becomes 1000000000.
    if (const auto value = TuningEnvironment::integerValue(name)) field = int(std::clamp(*value, -farOut, farOut));
}

void setFloat(float& field, const char* name) {
    if (const auto value = TuningEnvironment::floatValue(name)) field = *value;
}

void setSwitch(bool& field, const char* name) {
    // Any text other than exactly "0" turns the switch on, including an empty one and "false".
    if (const auto value = TuningEnvironment::text(name)) field = *value != "0";
}

}  // namespace

std::optional<float> TuningEnvironment::parseFloat(std::string_view text) {
    return parseWhole<float>(text, strtof_l);
}

std::optional<double> TuningEnvironment::parseDouble(std::string_view text) {
    return parseWhole<double>(text, strtod_l);
}

std::optional<int64_t> TuningEnvironment::parseInteger(std::string_view text) {
    // from_chars takes a leading "-" but not "+".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // With the plus removed, from_chars would read "+-5" as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both trailing characters, as in "12ms", and values beyond 64 bits end here.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string_view> TuningEnvironment::text(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // The view points into the environment itself, so it must not be kept across a change to that
    // variable.
    return std::string_view(value);
}

std::optional<float> TuningEnvironment::floatValue(const char* name) {
    const auto raw = text(name);
    return raw ? parseFloat(*raw) : std::nullopt;
}

std::optional<double> TuningEnvironment::doubleValue(const char* name) {
    const auto raw = text(name);
    return raw ? parseDouble(*raw) : std::nullopt;
}

std::optional<int64_t> TuningEnvironment::integerValue(const char* name) {
    const auto raw = text(name);
    return raw ? parseInteger(*raw) : std::nullopt;
}

EchoSettings TuningEnvironment::echoSettings() {
    EchoSettings settings;
    if (const auto tail = doubleValue("LORVAN_TAIL")) settings.tailSeconds = *tail;
    setInteger(settings.partitionTaps, "LORVAN_BLOCK");
    setInteger(settings.constrainedPerBlock, "LORVAN_CONSTRAIN");
    setFloat(settings.step, "LORVAN_MU");
    setFloat(settings.regularisation, "LORVAN_REG");
    setFloat(settings.farEndActivity, "LORVAN_ACTIVITY");
    setFloat(settings.farEndFloor, "LORVAN_FLOOR");
    // The variable counts all passes while the setting counts the extra ones: 3 is stored as 2,
    // and an unset variable gives the default back unchanged.
    int passes = settings.extraPasses + 1;
    setInteger(passes, "LORVAN_PASSES");
    settings.extraPasses = passes - 1;
    setFloat(settings.doubleTalkExcess, "LORVAN_EXCESS");
    setInteger(settings.doubleTalkHoldSamples, "LORVAN_HOLD");
    setFloat(settings.mutedBelowRoom, "LORVAN_MUTED");
    setSwitch(settings.suppressResidual, "LORVAN_RES");
    setFloat(settings.overSubtraction, "LORVAN_BETA");
    setFloat(settings.floorGain, "LORVAN_FLOORGAIN");
    setInteger(settings.marginSamples, "LORVAN_MARGIN");
    setSwitch(settings.rechecks, "LORVAN_RECHECK");
    // Validation comes last so that it sees the settings with all overrides in place.
    settings.validate();
    return settings;
}

}  // namespace LorvanAudio::testing
