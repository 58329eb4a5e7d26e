/*
 * Reads texts through the tag and verbalize tables of a language and through its public entry, and
 * compares what comes out. A language code picks the pair of tables, and every check starts from
 * it. check_classes reads each row alone, takes its classification apart with blocks, and gathers
 * the rows that name a class into one sentence. That sentence must read as the rows do and is then
 * handed to the piece check, which gives both of its readings the same tables, post grammar and
 * joiner.
 */
#include "GrammarChecks.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "textnorm/src/fst/driver.h"
#include "textnorm/src/fst/engine/grammar.h"

namespace textnorm::testing {

namespace f = textnorm::fst;
using f::driver::Field;

// An unknown language code makes at() throw, so a mistyped code fails the test at once.
Tables tables(const std::string& language) {
    static const std::map<std::string, Tables> all = {
        {"de", {&f::de::CLASSIFY, &f::de::VERBALIZE}}, {"en", {&f::en::CLASSIFY, &f::en::VERBALIZE}},
        {"es", {&f::es::CLASSIFY, &f::es::VERBALIZE}}, {"fr", {&f::fr::CLASSIFY, &f::fr::VERBALIZE}},
        {"hi", {&f::hi::CLASSIFY, &f::hi::VERBALIZE}}, {"ja", {&f::ja::CLASSIFY, &f::ja::VERBALIZE}},
        {"zh", {&f::zh::CLASSIFY, &f::zh::VERBALIZE}}};
    return all.at(language);
}

// In ja and zh the joiner is empty, so the text must hold at least one byte or the loop that
// lengthens it would not end.
void expect_pieces_read_as_whole(const std::string& language, const std::string& text) {
    const Tables t = tables(language);
    const f::Grammar* post = language == "en" ? &f::en::POST.get() : language == "hi" ? &f::hi::POST.get() : nullptr;
    const std::string joiner = language == "ja" || language == "zh" ? "" : " ";
    const auto whole = [&](const std::string& s) {
        return f::driver::normalize_whole(t.classify->get(), t.verbalize->get(), post, s, joiner);
    };
    // A cut tried every few words, and none taken where the text around it reads otherwise.
    const f::driver::Pieces often{.target = 48, .limit = std::numeric_limits<std::size_t>::max()};
    EXPECT_EQ(f::driver::normalize(t.classify->get(), t.verbalize->get(), post, text, joiner, often), whole(text))
        << language << " [" << text << "]";
    // The text said over until the library's own bounds cut it.
    std::string longer = text;
    while (longer.size() < 1500) longer += joiner + text;
    EXPECT_EQ(f::driver::normalize(t.classify->get(), t.verbalize->get(), post, longer, joiner), whole(longer))
        << language << " [" << text << "]";
}

std::vector<std::pair<std::string, bool>> blocks(const std::string& language, const std::string& text) {
    const Tables t = tables(language);
    const auto tagged = f::engine::apply(t.classify->get(), text);
    if (!tagged) return {{"(none)", false}};
    std::vector<std::pair<std::string, bool>> out;
    f::driver::TagParser parser(*tagged);
    for (const Field& group : parser.fields()) {
        // Plain words are tagged with a name field and are no recognised block.
        if (group.value.fields.empty() || group.value.fields[0].name == "name") continue;
        bool read = false;
        // The verbalizer may want the fields in another order than the tagger wrote them; one
        // accepted order is enough.
        for (const auto& candidate : f::driver::permute({group})) {
            const auto spoken = f::engine::apply(t.verbalize->get(), candidate);
            read = read || (spoken && !spoken->empty());
        }
        out.emplace_back(group.value.fields[0].name, read);
    }
    return out;
}

void check_classes(const std::string& language, const std::vector<ClassCase>& cases, const std::string& joiner) {
    std::string sentence, spoken;
    for (const auto& c : cases) {
        EXPECT_EQ(f::normalizer(language)(c.text), c.spoken) << language << " " << c.text;
        const auto found = blocks(language, c.text);
        if (*c.cls) {
            // A wrong count leaves the whole function, so the joined sentence is not tried either.
            ASSERT_EQ(found.size(), 1u) << language << " " << c.text;
            EXPECT_EQ(found[0].first, c.cls) << language << " " << c.text;
            EXPECT_TRUE(found[0].second) << language << " " << c.text;
            sentence += (sentence.empty() ? "" : joiner) + c.text;
            spoken += (spoken.empty() ? "" : joiner) + c.spoken;
        }
        for (const auto& [cls, read] : found) EXPECT_TRUE(read) << language << " " << c.text << " " << cls;
    }
    EXPECT_EQ(f::normalizer(language)(sentence), spoken) << language;
    expect_pieces_read_as_whole(language, sentence);
}

}  // namespace textnorm::testing
