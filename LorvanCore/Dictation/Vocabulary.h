#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/UUID.h"

namespace LorvanCore {

// The user's dictionary: what the recogniser hears and what should be written instead.
struct Vocabulary {
    struct Term {
        platform::UUID id;
        std::string heard;
        std::string written;
        bool operator==(const Term&) const = default;
    };
    std::vector<Term> terms;
    bool operator==(const Vocabulary&) const = default;
};

inline void to_json(nlohmann::json& j, const Vocabulary::Term& t) {
    j = nlohmann::json{{"id", t.id}, {"heard", t.heard}, {"written", t.written}};
}
inline void from_json(const nlohmann::json& j, Vocabulary::Term& t) {
    t.id = j.at("id").get<platform::UUID>();
    t.heard = j.at("heard").get<std::string>();
    t.written = j.at("written").get<std::string>();
}
inline void to_json(nlohmann::json& j, const Vocabulary& v) { j = nlohmann::json{{"terms", v.terms}}; }
inline void from_json(const nlohmann::json& j, Vocabulary& v) {
    v.terms = j.at("terms").get<std::vector<Vocabulary::Term>>();
}

}  // namespace LorvanCore
