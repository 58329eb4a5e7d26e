/*
 * Holds the ordered table of rules and offers a span to them one after another, stopping at the
 * first that answers. Row order alone picks the winner; the score is just passed on with the
 * reading.
 */
#include "textnorm/src/tn/en/rules.h"

#include "textnorm/src/tn/en/address.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/decimal.h"
#include "textnorm/src/tn/en/electronic.h"
#include "textnorm/src/tn/en/fraction.h"
#include "textnorm/src/tn/en/math.h"
#include "textnorm/src/tn/en/measure.h"
#include "textnorm/src/tn/en/money.h"
#include "textnorm/src/tn/en/number_words.h"
#include "textnorm/src/tn/en/range.h"
#include "textnorm/src/tn/en/roman.h"
#include "textnorm/src/tn/en/serial.h"
#include "textnorm/src/tn/en/telephone.h"
#include "textnorm/src/tn/en/time.h"
#include "textnorm/src/tn/en/whitelist.h"
#include "textnorm/src/tn/en/word.h"

namespace textnorm::tn::en {

// The table is static, so the returned reference stays valid for the whole run. Moving a row
// changes which rule wins a span that several can read: roman is asked before money although its
// score is lower.
const std::array<SpanRule, 17>& span_rules() {
    static constexpr std::array<SpanRule, 17> kRules = {{
        {"whitelist", 100, &whitelist::parse},
        {"math", 96, &math::parse},
        {"roman", 94, &roman::parse},
        {"money", 95, &money::parse},
        {"measure", 90, &measure::parse},
        {"address", 89, &address::parse},
        {"date", 88, &date::parse},
        {"time", 85, &time::parse},
        {"fraction", 81, &fraction::parse},
        {"electronic", 82, &electronic::parse},
        {"range", 79, &range::parse},
        {"telephone", 78, &telephone::parse},
        {"ordinal", 75, &ordinal::parse},
        {"decimal", 73, &decimal::parse},
        {"cardinal", 70, &cardinal::parse},
        {"serial", 65, &serial::parse},
        {"word", 60, &word::parse},
    }};
    return kRules;
}

// Copies the winning row's score and name into the result, and gives nullopt for an empty span
// without asking any rule.
std::optional<SpanReading> read_span(std::string_view span) {
    if (span.empty()) return std::nullopt;
    for (const SpanRule& rule : span_rules())
        if (auto text = rule.parse(span)) return SpanReading{std::move(*text), rule.score, rule.name};
    return std::nullopt;
}

}  // namespace textnorm::tn::en
