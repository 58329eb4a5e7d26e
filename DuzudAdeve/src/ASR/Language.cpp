/*
 * Gives the short code and the script of a language, both read from one constant table by the
 * numeric value of the enumeration.
 */
#include "DuzudAdeve/ASR/Language.h"

namespace DuzudAdeve {

namespace {
// Row order has to match the enumeration: value 22 reads "ru" and cyrillic. A forgotten last row
// would still compile, leaving an empty code in its place.
struct Row {
    std::string_view code;
    Script script;
};
// Indexed by the enumeration.
constexpr std::array<Row, 28> kRows = {{
    {"en", Script::latin},    {"es", Script::latin},    {"fr", Script::latin},    {"de", Script::latin},
    {"it", Script::latin},    {"pt", Script::latin},    {"ro", Script::latin},    {"nl", Script::latin},
    {"da", Script::latin},    {"sv", Script::latin},    {"fi", Script::latin},    {"hu", Script::latin},
    {"et", Script::latin},    {"lv", Script::latin},    {"lt", Script::latin},    {"mt", Script::latin},
    {"pl", Script::latin},    {"cs", Script::latin},    {"sk", Script::latin},    {"sl", Script::latin},
    {"hr", Script::latin},    {"bs", Script::latin},    {"ru", Script::cyrillic}, {"uk", Script::cyrillic},
    {"be", Script::cyrillic}, {"bg", Script::cyrillic}, {"sr", Script::cyrillic}, {"el", Script::greek},
}};
}  // namespace

// at() throws std::out_of_range for a value past the table's end.
std::string_view rawValue(Language language) {
    return kRows.at(static_cast<std::size_t>(language)).code;
}
Script script(Language language) {
    return kRows.at(static_cast<std::size_t>(language)).script;
}

}  // namespace DuzudAdeve
