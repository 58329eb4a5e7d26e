#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/ModelHub/Repo.h"

namespace DuzudAdeve {

// The languages the Kokoro voices speak; one manager serves one.
enum class KokoroAneVariant { english, mandarin, japanese, spanish, french };

namespace KokoroAneVariants {

inline constexpr std::array<KokoroAneVariant, 5> allCases{KokoroAneVariant::english, KokoroAneVariant::mandarin,
                                                          KokoroAneVariant::japanese, KokoroAneVariant::spanish,
                                                          KokoroAneVariant::french};

std::string_view rawValue(KokoroAneVariant variant);
// Exact, case-sensitive: only the five raw values give a case.
std::optional<KokoroAneVariant> fromRawValue(std::string_view raw);
std::string_view defaultVoice(KokoroAneVariant variant);
const std::vector<std::string>& knownVoices(KokoroAneVariant variant);
// Mandarin and Japanese keep their packs in a "voices" folder of their repository folder.
bool useVoicesSubdir(KokoroAneVariant variant);
Repo repo(KokoroAneVariant variant);

}  // namespace KokoroAneVariants
}  // namespace DuzudAdeve
