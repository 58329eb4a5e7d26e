/*
 * Draws repeatable sentences for one language from a fixed list of words and a fixed list of
 * written forms, and hands them out by reference. A finished list stays in a cache for the life of
 * the process, so asking again with the same language and count costs only a lookup. The cache is
 * filled without a lock, so calls have to come from one thread at a time.
 */
#pragma once
// Generated sentences for the grammar benchmarks: ordinary words of the language with the written forms
// its grammars read mixed in (about one token in four).
#include <map>
#include <random>
#include <string>
#include <vector>

namespace miravo::bench {

// The reference stays valid while other lists are added, because a std::map does not move its
// entries.
inline const std::vector<std::string>& tnSentences(const std::string& language, std::size_t count) {
    static std::map<std::string, std::vector<std::string>> cache;
    // The key joins both arguments, as in "en1000" or "en200". Looking it up creates an empty
    // entry, and emptiness is what marks a list as not yet built.
    auto& list = cache[language + std::to_string(count)];
    if (!list.empty()) return list;
    static const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> vocabulary = {
        {"en", {{"the", "meeting", "moved", "to", "Thursday", "because", "our", "budget", "needs", "more", "time", "and", "we", "agreed"},
                {"$25", "10:30 pm", "January 5, 2024", "1984", "3 cats", "1st", "3.14", "1,234", "$5.50", "42", "3/4", "2 1/2",
                 "2.5 kg", "555-123-4567", "jane@example.com", "$2.5 million", "5pm", "2024-01-05", "1980s", "12,345th",
                 "1:02:03 pm"}}},
        {"de", {{"das", "sind", "Menschen", "und", "wir", "haben", "heute", "etwa", "Grad"}, {"1.234.567", "3,14", "42", "-7", "2024", "am 3. Mai 2024", "der 3. Versuch", "3/4", "10:30 Uhr", "5,50 €", "20 °C", "2,5 kg"}}},
        {"es", {{"hay", "libros", "en", "la", "casa", "y", "tenemos", "unos"}, {"1.500", "3,14", "21", "100", "2.000.000", "2.º", "3/4", "5 de mayo de 2024", "10:30", "25 €", "21 km", "20 °C"}}},
        {"fr", {{"il", "y", "a", "habitants", "dans", "la", "ville", "et"}, {"1 234", "3,14", "80", "71", "1000000", "21e", "1er", "3/4", "14 juillet 1789", "01/05/2024"}}},
        {"hi", {{"उत्तर", "है", "लोग", "और", "घर", "में"}, {"42", "1,50,000", "3.14", "2024", "७", "5वीं", "3/4", "15 अगस्त 1947", "10:30", "₹500", "5 km"}}},
        {"ja", {{"人口は", "人です", "円周率は", "です", "今日は"}, {"1,234,567", "3.14", "105", "2024", "１０", "第3", "3/4", "2024年5月3日", "2024/5/3", "10:30"}}},
        {"zh", {{"共有", "人", "圆周率约为", "今天", "我们"}, {"10500", "3.14", "100010", "2024", "-15", "第3", "3/4", "2024年5月3日", "10:05", "25.50元", "2kg", "50%", "25°C"}}},
    };
    // A language outside the table makes at() throw std::out_of_range.
    const auto& [words, forms] = vocabulary.at(language);
    const bool spaced = language != "ja" && language != "zh";
    // Each list starts from the same seed, so a shorter list equals the beginning of a longer one
    // in the same language.
    std::mt19937 rng(20261215);
    while (list.size() < count) {
        // The remainder runs from 0 to 20, giving 10 to 30 picks; a form of several words is one
        // pick.
        const int length = 10 + static_cast<int>(rng() % 21);
        std::string sentence;
        for (int i = 0; i < length; ++i) {
            if (spaced && i > 0) sentence += ' ';
            sentence += rng() % 4 == 0 ? forms[rng() % forms.size()] : words[rng() % words.size()];
        }
        list.push_back(sentence + (spaced ? "." : "。"));
    }
    return list;
}

}  // namespace miravo::bench
