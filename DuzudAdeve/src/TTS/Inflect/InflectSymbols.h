#pragma once
// The Inflect encoder's 178-entry symbol table, read scalar by scalar, and the blanks between ids.
// Private to the family; read-only once built.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DuzudAdeve::InflectSymbols {

// Each entry one Unicode scalar as UTF-8, in id order; the apostrophe stands twice (ids 174 and 176).
const std::vector<std::string>& symbols();
// The ids of the text's scalars found in the table (the later of two equal entries), others dropped.
std::vector<std::int32_t> sequence(std::string_view text);
// [0, t1, 0, t2, 0, ..., tn, 0]; [0] for no ids.
std::vector<std::int32_t> intersperse(const std::vector<std::int32_t>& ids);

}  // namespace DuzudAdeve::InflectSymbols
