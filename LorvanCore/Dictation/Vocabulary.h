#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/UUID.h"

namespace LorvanCore {

// The user's dictionary: what the recogniser hears and what should be written instead.
struct Vocabulary {
    struct Term {
        platform::UUID id;
        std::string heard;
        std::string written;
        // Both forms hold more than spaces and tabs; other terms stay in the list but do nothing.
        bool isUsable() const;
        bool operator==(const Term&) const = default;
    };

    // The usable terms as patterns, longest heard form first, ready to run over many texts.
    class Compiled {
    public:
        std::string apply(std::string_view text) const;

    private:
        friend struct Vocabulary;
        struct Terms;
        std::shared_ptr<const Terms> terms_;
    };

    std::vector<Term> terms;

    // Every heard form (words apart by any spaces, full stops or hyphens, whole words only, any case)
    // becomes its written form; each term works on the text the longer ones before it produced.
    std::string apply(std::string_view text) const { return compiled().apply(text); }
    Compiled compiled() const;
    // Distinct written forms in stored order.
    std::vector<std::string> writtenForms() const;
    // The sentence for a language model's instructions; German only for `german`.
    std::optional<std::string> promptClause(std::optional<TranscriptionLanguage> language) const;

    bool operator==(const Vocabulary&) const = default;
};

void to_json(nlohmann::json& j, const Vocabulary::Term& t);
void from_json(const nlohmann::json& j, Vocabulary::Term& t);
void to_json(nlohmann::json& j, const Vocabulary& v);
void from_json(const nlohmann::json& j, Vocabulary& v);

}  // namespace LorvanCore
