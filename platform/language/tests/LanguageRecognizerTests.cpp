/*
 * Checks language guesses on whole sentences, and the preferred-language list against sets of
 * locale variables. Each guess uses a fresh recogniser, so no text carries over between cases. The
 * environment test changes variables of the whole process and relies on a guard object to put them
 * back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>

#include "platform/language/LanguageRecognizer.h"

namespace platform {
namespace {

std::vector<LanguageHypothesis> guess(std::string_view text, std::vector<std::string> constraints = {"de", "en"}) {
    LanguageRecognizer r;
    r.setLanguageConstraints(std::move(constraints));
    r.processString(text);
    // With the two default constraints, at most two hypotheses can exist, so this limit drops none
    // and the probabilities still sum to 1.
    return r.languageHypotheses(2);
}

TEST(LanguageRecognizer, ClearSentencesNameTheirLanguage) {
    struct Case {
        std::string text, language;
    };
    for (const auto& c : std::vector<Case>{
             {"The weather is lovely today and we are going for a long walk in the park.", "en"},
             {"Das Wetter ist heute sehr sch\u00f6n und wir gehen im Park lange spazieren.", "de"},
             {"Please send me the report before the meeting tomorrow morning.", "en"},
             {"Bitte schicken Sie mir den Bericht noch vor der Besprechung morgen fr\u00fch.", "de"},
         }) {
        auto h = guess(c.text);
        // ASSERT stops the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(h.empty()) << c.text;
        EXPECT_EQ(h.front().language, c.language) << c.text;
        double sum = 0;
        for (const auto& x : h) sum += x.probability;
        EXPECT_NEAR(sum, 1.0, 1e-9);
    }
    // A language outside the constraints is never named.
    auto french =
        guess("Le temps est tr\u00e8s beau aujourd'hui et nous allons nous promener dans le parc.", {"de", "en"});
    // An empty answer passes as well; only naming French fails.
    for (const auto& h : french) EXPECT_NE(h.language, "fr");
    EXPECT_EQ(guess("Le temps est tr\u00e8s beau aujourd'hui et nous allons nous promener dans le parc.", {})
                  .front()
                  .language,
              "fr");
    EXPECT_TRUE(guess("").empty());
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this text takes the path that repairs
    // it before detection.
    EXPECT_NO_THROW(guess("broken \xff\xfe bytes in an English sentence about nothing"));
}

// Saves the locale variables when built and restores them when destroyed, even if a test returns
// early. It covers only the variables in its list, so a case that sets another one would leave it
// changed.
class EnvironmentGuard {
public:
    EnvironmentGuard() {
        for (const char* name : names)
            if (const char* v = ::getenv(name)) saved_[name] = v;
    }
    ~EnvironmentGuard() {
        for (const char* name : names) {
            auto it = saved_.find(name);
            // A variable that was absent at the start is removed again, not left set to an empty
            // value.
            if (it == saved_.end()) ::unsetenv(name);
            else ::setenv(name, it->second.c_str(), 1);
        }
    }
    static void set(std::map<std::string, std::string> values) {
        // Clearing all of them first keeps one case's variables, or the user's own, out of the
        // next case.
        for (const char* name : names) ::unsetenv(name);
        for (const auto& [k, v] : values) ::setenv(k.c_str(), v.c_str(), 1);
    }
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::map<std::string, std::string> saved_;
};

TEST(LanguageRecognizer, PreferredLanguagesFromTheEnvironment) {
    EnvironmentGuard guard;
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> expected;
    };
    // In the LANGUAGE row, "en_GB:fr::de_DE" yields en-GB, fr, an empty piece that is dropped, and
    // de-DE. LANG then gives de-DE again, which is not repeated.
    for (const auto& c : std::vector<Case>{
             {{}, {}},
             {{{"LANG", "C.UTF-8"}}, {}},
             {{{"LANG", "en_GB.UTF-8"}}, {"en-GB"}},
             {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr-FR"}},
             {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}, {"en-US"}},
             {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:fr::de_DE"}}, {"en-GB", "fr", "de-DE"}},
             {{{"LANG", "C"}, {"LANGUAGE", "en_GB"}}, {}},
         }) {
        EnvironmentGuard::set(c.env);
        EXPECT_EQ(preferredLanguages(), c.expected);
    }
}

}  // namespace
}  // namespace platform
