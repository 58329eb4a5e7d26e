/*
 * Declares the readings that turn say-as content into words, together with the integer, date and
 * fraction helpers they share. Readings that take text parse it first and then build their phrase
 * from the helpers that take numbers.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/Shared/TextValue.h"

// The readings behind SayAsInterpreter::interpret, each on the trimmed content.
namespace DuzudAdeve::SayAsReadings {

// An optional sign and ASCII digits that fit a signed 64-bit integer; nothing else.
using TextValue::parseInteger;
std::string cardinal(std::int64_t n);

std::string interpretCharacters(std::string_view text);
std::string interpretCardinal(std::string_view text);
std::string interpretOrdinal(std::string_view text);
std::string interpretDigits(std::string_view text);
std::string interpretDate(std::string_view text, const std::optional<std::string>& format);
std::string interpretTime(std::string_view text);
std::string interpretDuration(std::string_view text);
std::string interpretClockTime(std::string_view text);
std::string interpretTelephone(std::string_view text);
std::string interpretFraction(std::string_view text);
std::string interpretYear(std::int64_t year);
std::string ordinalWord(std::int64_t n);
// Expects words to be the spelling of n, as the remainders of n select the ending to replace.
std::string addOrdinalSuffix(std::string words, std::int64_t n);
std::string spellFraction(std::int64_t numerator, std::int64_t denominator);
// Returns nullopt unless the text is two integers around a slash with a positive denominator.
std::optional<std::string> parseFractionPart(std::string_view text);
std::vector<std::int64_t> extractDateComponents(std::string_view text);
// Returns an empty string when the components do not fit the format.
std::string formatDate(const std::vector<std::int64_t>& components, std::string_view format);

}  // namespace DuzudAdeve::SayAsReadings
