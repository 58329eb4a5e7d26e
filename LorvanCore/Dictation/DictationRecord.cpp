/*
 * Counts the words and characters of a dictation's text, converts dates to internet date-time text
 * and back, and rebuilds a record from JSON. The date parser walks its text once from left to
 * right: small helpers check a character or a run of digits at a shared position and move it on,
 * and the first mismatch ends the parse with std::invalid_argument. Reading a record sends its
 * date through that parser, so a malformed date fails the whole record.
 */
#include "LorvanCore/Dictation/DictationRecord.h"

#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

bool isSeparator(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// Reads `count` decimal digits at `pos`, or throws.
int digits(std::string_view text, std::size_t& pos, int count) {
    // Checked before the loop, so no index below can pass the end of the text.
    if (pos + static_cast<std::size_t>(count) > text.size()) throw std::invalid_argument("date too short");
    int value = 0;
    for (int i = 0; i < count; ++i, ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9') throw std::invalid_argument("not a date");
        value = value * 10 + (c - '0');
    }
    return value;
}

void expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) throw std::invalid_argument("not a date");
    ++pos;
}

}  // namespace

// Counts the starts of words, so runs of separators and separators at either end add nothing.
// Punctuation is no separator: "well-known" is one word, while "a - b" makes three.
std::int64_t DictationRecord::wordCount() const {
    // A user-perceived character is a separator when its first code point is one.
    std::int64_t words = 0;
    bool inWord = false;
    for (const auto& g : platform::text::graphemes(text)) {
        UChar32 c = 0;
        std::int32_t i = 0;
        // Only the first code point is decoded. Ill-formed UTF-8 yields a negative value, which is
        // no separator and so counts as part of a word.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(g.data()), i, static_cast<std::int32_t>(g.size()), c);
        if (isSeparator(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::int64_t DictationRecord::characterCount() const {
    return static_cast<std::int64_t>(platform::text::graphemeCount(text));
}

std::string formatInternetDate(DictationRecord::Date date) {
    // Rounding goes down, also before 1970: half a second before the epoch becomes one second
    // before it, where a plain cast would give the epoch itself.
    return Log::timestamp(std::chrono::floor<std::chrono::seconds>(date));
}

DictationRecord::Date parseInternetDate(std::string_view text) {
    using namespace std::chrono;
    std::size_t pos = 0;
    int y = digits(text, pos, 4);
    expect(text, pos, '-');
    unsigned mo = static_cast<unsigned>(digits(text, pos, 2));
    expect(text, pos, '-');
    unsigned d = static_cast<unsigned>(digits(text, pos, 2));
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) throw std::invalid_argument("not a date");
    ++pos;
    int h = digits(text, pos, 2);
    expect(text, pos, ':');
    int mi = digits(text, pos, 2);
    expect(text, pos, ':');
    int s = digits(text, pos, 2);
    year_month_day ymd{year{y}, month{mo}, day{d}};
    // The calendar check refuses days such as 30 February. Second 60 is let through for leap
    // seconds, and the sum below carries it into the next minute: 23:59:60 becomes 00:00:00 of the
    // following day.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) throw std::invalid_argument("not a date");
    sys_seconds whole = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    nanoseconds fractionPart{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::int64_t fraction = 0;
        std::int64_t scale = 1;
        std::size_t first = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Nine digits are kept, as many as nanoseconds hold; later ones are passed over
            // without overflowing the sum. For ".25" the fraction is 25 and the scale 100, giving
            // 25 * 10,000,000 = 250,000,000 ns.
            if (scale < 1'000'000'000) {
                fraction = fraction * 10 + (text[pos] - '0');
                scale *= 10;
            }
            ++pos;
        }
        if (pos == first) throw std::invalid_argument("not a date");
        fractionPart = nanoseconds(fraction * (1'000'000'000 / scale));
    }
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '+' ? 1 : -1;
        ++pos;
        int oh = digits(text, pos, 2);
        if (pos < text.size() && text[pos] == ':') ++pos;
        int om = digits(text, pos, 2);
        if (oh > 23 || om > 59) throw std::invalid_argument("not a date");
        // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00 at +02:00
        // is 10:00 UTC, and 12:00 at -02:00 is 14:00 UTC.
        whole -= sign * (hours{oh} + minutes{om});
    } else {
        throw std::invalid_argument("date without a zone");
    }
    // Text left over after the zone makes the whole date invalid.
    if (pos != text.size()) throw std::invalid_argument("not a date");
    // Years the clock cannot hold are this record's damage, not a date to wrap into another century.
    const auto result = platform::clockTime(whole);
    if (!result) throw std::invalid_argument("date out of range");
    return *result + duration_cast<DictationRecord::Date::duration>(fractionPart);
}

// Fields are written as they are read, so a throw leaves the record partly filled.
void from_json(const nlohmann::json& j, DictationRecord& r) {
    r.id = j.at("id").get<platform::UUID>();
    r.date = parseInternetDate(j.at("date").get<std::string>());
    r.text = j.at("text").get<std::string>();
    platform::getOptional(j, "targetApp", r.targetApp);
    const auto& latency = j.at("latencyMs");
    if (!latency.is_number()) throw std::invalid_argument("latencyMs is not a number");
    r.latencyMs = latency.get<double>();
    r.timings = j.at("timings").get<std::string>();
    platform::getOptional(j, "language", r.language);
    platform::getOptional(j, "audioFile", r.audioFile);
}

}  // namespace LorvanCore
