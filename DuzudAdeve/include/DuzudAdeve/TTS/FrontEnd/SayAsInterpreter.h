#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace DuzudAdeve::SayAsInterpreter {

// The English spoken reading of `content` under an interpret-as value ("characters", "cardinal",
// "ordinal", "year", "digits", "date", "time", "telephone", "fraction", ...). Never fails: what cannot be
// read comes back as written.
std::string interpret(std::string_view content, std::string_view interpretAs,
                      const std::optional<std::string>& format = std::nullopt);

}  // namespace DuzudAdeve::SayAsInterpreter
