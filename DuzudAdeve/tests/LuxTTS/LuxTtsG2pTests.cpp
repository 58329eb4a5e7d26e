// The LuxTTS phonemizer: its resources (the built lexicon and the hand-written tables, and small ones that
// show each loading rule), tokens and clauses, the clause phonemizer's choices and the word fallbacks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsG2p.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsG2pModel.h"
#include "DuzudAdeve/tests/LuxTTS/LuxTtsTestSupport.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;
using DuzudAdeve::luxtts_testing::caught;
using Model = LuxTtsG2pModel;
namespace fs = std::filesystem;

namespace {

const fs::path generatedSet = LUXTTS_TEST_MODELS;

// The smallest aux text that loads: all four sections must be present, even when empty, or
// fromText refuses it. Tests that are only about the lexicon pair their rows with it.
const char* const emptyAux = R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {}})";

// Compresses text the way fromDeflated expects to read it. The window bits of -15 make a raw
// deflate stream without zlib header or checksum, so a stream written with compress() would not do
// here.
std::string deflated(std::string_view text) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // One deflate call with Z_FINISH must take the whole text, so the buffer is sized for the
    // worst case up front; there is no loop that would grow it.
    std::string out(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
    // The zlib input pointer is not const by default, hence the cast; deflate only reads through
    // it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer to the bytes written, so that no zero padding follows the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A small hand-made lexicon whose phones show which variant each rule chose.
std::shared_ptr<const Model> handMade() {
    // The tab-separated columns are word, mid, final, unstr, vowel, pause, start and rvar, and an
    // empty one means no such variant. In the row of "he", PAUSEhe follows four tabs after the mid
    // form and so lands in pause. Count the tabs when adding a row: one too few moves a form into
    // another variant without any error.
    const std::string lexicon =
        "example\tɪɡzˈæmpəl\ncom\tkˈɑːm\nwow\twˈaʊ\nreally\tɹˈɪli\na\tə\tˈeɪ\nb\tbˈiː\nc\tsˈiː\nd\tdˈiː\n"
        "what\twˈʌt\nnow\tnˈaʊ\nhello\thəlˈoʊ\nworld\twˈɜːld\nhi\thˈaɪ\nbye\tbˈaɪ\nyes\tjˈɛs\nno\tnˈoʊ\n"
        "well\twˈɛl\nknown\tnˈoʊn\ndon't\tdˈoʊnt\nhe\thˈiː\t\t\t\tPAUSEhe\nsaid\tsˈɛd\t\t\t\tPAUSEsaid\n"
        "quietly\tkwˈaɪətli\t\t\t\tPAUSEquietly\nthat\tðæt\nto\ttə\nread\tɹɛd\nhad\thæd\nx\tks\ny\tjˈaɪ\t\t\t\tPAUSEy\n"
        "z\tzˈiː\tFINALz\nand\tænd\nof\tʌv\t\təv\nat\tæt\t\tət\tæɾ\nher\thɜː\t\thəː\thɜːɹ\ncat\tkæt\ndog\tdɔɡ\n"
        "bus\tbʌs\ndo\tduː\ni\taɪ\nabc\tˈeɪbiːsiː\nun\tən\nApple\tˈæpəlCAP\napple\tˈæpəl\nfirst\tfˈɜːst\tFINALfirst\t\t\t\tSTARTfirst\n";
    // Each gap here serves a case below: "a b" has no final form, "x y" has nothing but one, and
    // "z" has no letter name. Filling a gap changes what those cases test.
    const std::string aux = R"({
      "phrases": {"a b": {"mid": "AB"}, "a b c": {"mid": "ABC"}, "x y": {"final": "XYF"},
                  "hi bye": {"start": "HIBYES", "flags": ["$atend"]}},
      "homographs": {"read": {"verb": "ɹˈiːdV", "past": "ɹˈɛdP", "noun": "ɹˈiːdN"}},
      "flag_sets": {"verbf": ["to"], "pastf": ["had"], "nounf": ["the"], "pause": ["and"]},
      "letters": {"a": "ˈeɪ", "b": "bˈiː", "c": "sˈiː", "d": "dˈiː", "n": "ˈɛn", "t": "tˈiː", "q": "kjˈuː"}})";
    return Model::fromText(lexicon, aux);
}

// Splits UTF-8 text into one string per Unicode scalar, so a stress or length mark becomes an
// element of its own, to be looked up by itself among the tokens.
std::vector<std::string> scalarsOf(const std::string& text) {
    std::vector<std::string> out;
    for (char32_t s : platform::text::scalars(text)) out.push_back(platform::text::utf8(s));
    return out;
}

}  // namespace

// Pins the loading rules on tiny tables: which rows count, which columns may be missing, how the
// word sets are merged and which errors come out.
TEST(LuxTtsG2p, LoadsTheTablesAsWritten) {
    const auto model = Model::fromText(
        "two\tt\u0251\nw\tm\t\tu\tv\tp\ts\tr\textra\nsingle\n\nempty\t\ndup\tfirst\ndup\tsecond\n", emptyAux);
    // Four of the rows count: "single" has no tab and is skipped like the blank line, and the two
    // "dup" rows share one entry in which the later one wins. "empty" has a tab and nothing after
    // it, so it stays, with an empty pronunciation.
    EXPECT_EQ(model->entries.size(), 4u);
    EXPECT_EQ(model->entries.at("two").mid, "t\u0251");
    EXPECT_FALSE(model->entries.at("two").final);
    const auto& w = model->entries.at("w");
    EXPECT_FALSE(w.final);
    EXPECT_EQ(w.unstr, "u");
    EXPECT_EQ(w.rvar, "r");
    EXPECT_EQ(model->entries.at("empty").mid, "");
    EXPECT_EQ(model->entries.at("dup").mid, "second");
    // Without any phrase the longest length is 1, not 0.
    EXPECT_EQ(model->maxPhraseLength, 1u);

    const auto aux = Model::fromText("", R"({"phrases": {"one  two three four five": {"mid": 5, "final": "F",
        "flags": ["$atend", "other"]}, "six seven": {"r": "R"}}, "homographs": {},
        "flag_sets": {"allcaps": ["nasa", "us"], "abbrev": ["us"], "brk": ["however"], "pause": ["and"]},
        "letters": {"a": "ˈeɪ"}, "ignored": 1})");
    // The double space in the key does not count as a word, so the length is 5, yet the phrase is
    // stored under the key exactly as written. "us" is in both allcaps and abbrev and drops out of
    // the all-caps words, while the brk words join the pause words.
    EXPECT_EQ(aux->maxPhraseLength, 5u);
    const auto& phrase = aux->phrases.at("one  two three four five");
    EXPECT_FALSE(phrase.mid);  // not a string: absent
    EXPECT_EQ(phrase.final, "F");
    EXPECT_TRUE(phrase.atEndOnly);
    EXPECT_EQ(aux->phrases.at("six seven").rvar, "R");
    EXPECT_EQ(aux->allcapsWords, (std::unordered_set<std::string>{"nasa"}));
    EXPECT_EQ(aux->pauseWords, (std::unordered_set<std::string>{"and", "however"}));

    // In order: a missing section, a root that is no object, a phrase that is no object and a
    // reading that is no string. A number is forgiven as a phrase member, as above, but not as a
    // homograph reading.
    for (const char* bad : {R"({"phrases": {}, "homographs": {}, "flag_sets": {}})", R"([1])",
                            R"({"phrases": {"a b": "AB"}, "homographs": {}, "flag_sets": {}, "letters": {}})",
                            R"({"phrases": {}, "homographs": {"x": {"verb": 1}}, "flag_sets": {}, "letters": {}})"}) {
        EXPECT_EQ(caught([&] { Model::fromText("", bad); }).text(), "malformed G2P aux JSON") << bad;
    }
    // Text that is not JSON at all lets the parser's own exception through; the LuxTTS error is
    // kept for JSON of the wrong shape.
    EXPECT_THROW(Model::fromText("", "{not json"), nlohmann::json::parse_error);
    const auto notDeflate = caught([] { Model::fromDeflated("plain text, not a stream", emptyAux); });
    // rfind from position 0 is a prefix test, which leaves the detail after the colon free.
    EXPECT_EQ(notDeflate.text().rfind("cannot decompress lexicon: ", 0), 0u);
    EXPECT_EQ(caught([] { Model::fromDeflated(deflated("a\t\xff\xfe\n"), emptyAux); }).text(), "lexicon is not UTF-8");
    EXPECT_EQ(Model::fromDeflated(deflated("a\tb\n"), emptyAux)->entries.at("a").mid, "b");
}

// Checks the shipped tables against the token list of the generated model: a phone missing there
// would have no token of its own.
TEST(LuxTtsG2p, BuiltResourcesLoadAndSpeakOnlyKnownPhones) {
    const LuxTtsG2p g2p;
    const auto& model = LuxTtsG2pInternals::model(g2p);
    EXPECT_GT(model.entries.size(), 100000u);
    EXPECT_EQ(model.letters.size(), 26u);
    std::set<std::string> known;
    std::ifstream tokens(generatedSet / "luxtts-coreml" / "tokens.txt");
    // The token is what stands before the first tab. A line without a tab is taken whole, since
    // substr accepts npos as a length.
    for (std::string line; std::getline(tokens, line);) known.insert(line.substr(0, line.find('\t')));
    std::string everything;  // every pronunciation, read once at the end
    const auto check = [&](const std::string& pron) { everything += pron; };
    for (const auto& [word, row] : model.entries) {
        check(row.mid);
        // These variants are optional and absent in many rows, so each is tested before it is
        // read; mid is a plain string and always there.
        for (const auto* column : {&row.final, &row.unstr, &row.vowel, &row.pause, &row.start, &row.rvar}) {
            if (*column) check(**column);
        }
    }
    for (const auto& [key, entry] : model.phrases) {
        for (const auto* member : {&entry.mid, &entry.midcap, &entry.final, &entry.vowel, &entry.start,
                                   &entry.startcap, &entry.rvar}) {
            if (*member) check(**member);
        }
    }
    for (const auto& [word, readings] : model.homographs) {
        for (const auto& [tag, pron] : readings) check(pron);
    }
    for (const auto& [letter, name] : model.letters) check(name);
    std::set<std::string> unknown;
    for (const auto& scalar : scalarsOf(everything)) {
        if (!known.contains(scalar)) unknown.insert(scalar);
    }
    // The message is evaluated only when the check fails, and then the set has a first element.
    // Moved out of the macro, begin() would be dereferenced on an empty set.
    EXPECT_TRUE(unknown.empty()) << *unknown.begin();
    // With the real tables "read" takes its past sound after "I" and its present sound after
    // "will", which shows the homograph hints working beyond the hand-made lexicon.
    EXPECT_EQ(g2p.phonemize("Hello, world."), "h\u0259l\u02c8o\u028a, w\u02c8\u025c\u02d0ld.");
    EXPECT_EQ(g2p.phonemize("I read the record."),
              "\u02c8a\u026a \u0279\u02c8\u025bd \u00f0\u0259 \u0279\u02c8\u025bk\u025ad.");
    EXPECT_EQ(g2p.phonemize("They will read it. Play the record!").find("\u0279\u02c8i\u02d0d") != std::string::npos,
              true);
}

TEST(LuxTtsG2p, CutsTextIntoClausesAndWritesTheirMarks) {
    const auto model = handMade();
    struct Case {
        std::string text, phones;
    };
    // Marks differ in spacing: a comma keeps the space after it, a full stop does not ("Hi. Bye."
    // gives no gap), and a spaced dash becomes "; ". Between letters a full stop or exclamation
    // mark is said as a word, but the question mark in "what?now" only joins its neighbours. A
    // bracket brings out the pause form of the word before it, as in PAUSEsaid. The text counts as
    // normalized already, so the 3 of "3-D" gives no phones.
    const Case cases[] = {
        {"", ""},
        {"!!", "!!"},
        {", hello", ", h\u0259l\u02c8o\u028a"},
        {"example.com", "\u026a\u0261z\u02c8\u00e6mp\u0259l d\u02c8\u0251\u02d0t k\u02c8\u0251\u02d0m"},
        {"Wow!Really", "w\u02c8a\u028a \u02c8\u025bkskl\u0259m\u02cce\u026a\u0283\u0259n \u0279\u02c8\u026ali"},
        {"a,b", "\u0259 b\u02c8i\u02d0"},  // one clause (a phrase at its end without a final is composed)
        {"what?now", "w\u02c8\u028ctn\u02c8a\u028a"},
        {"Hello, world.", "h\u0259l\u02c8o\u028a, w\u02c8\u025c\u02d0ld."},
        {"Hi. Bye.", "h\u02c8a\u026a.b\u02c8a\u026a."},
        {"yes \u2014 no", "j\u02c8\u025bs; n\u02c8o\u028a"},
        {"He said (quietly) that", "h\u02c8i\u02d0 PAUSEsaid PAUSEquietly \u00f0\u00e6t"},
        {"(Quietly) he said", "PAUSEquietly h\u02c8i\u02d0 s\u02c8\u025bd"},
        {"well-known", "w\u02c8\u025bln\u02c8o\u028an"},
        {"a-b-c", "\u0259b\u02c8i\u02d0s\u02c8i\u02d0"},
        {"well - known", "w\u02c8\u025bl n\u02c8o\u028an"},
        {"3-D", "d\u02c8i\u02d0"},
        {"don't", "d\u02c8o\u028ant"},
    };
    for (const auto& c : cases) EXPECT_EQ(model->phonemizeNormalized(c.text), c.phones) << c.text;
    const auto tokens = Model::rawTokens("don't 42x \u00e9");
    // The later checks index into the list, so a wrong count has to stop the test here.
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].text, "don't");
    EXPECT_EQ(tokens[1].text, "42");
    EXPECT_EQ(tokens[2].text, "x");
    // Starts are offsets into the whole text: "don't" fills 0 to 4, "42" 6 and 7, "x" 8, and the
    // accented letter follows the space at 9.
    EXPECT_EQ(tokens[3].start, 10u);
}

TEST(LuxTtsG2p, ChoosesPhrasesReadingsAndVariantsByContext) {
    const auto model = handMade();
    struct Case {
        std::string text, phones;
    };
    const Case cases[] = {
        {"a b c x", "ABC ks"},                              // the longest phrase
        {"a b x", "AB ks"},
        {"a b", "\u0259 b\u02c8i\u02d0"},                 // at the end without a final: composed
        {"x y", "XYF"},                                     // final-only: at the clause's end
        {"x y z", "ks j\u02c8a\u026a FINALz"},                      // ... elsewhere separate words
        {"hi bye", "HIBYES"},                               // at-end-only start: the whole clause
        {"hi bye now", "h\u02c8a\u026a b\u02c8a\u026a n\u02c8a\u028a"},
        {"a \"b", "\u0259 b\u02c8i\u02d0"},                 // a quotation mark inside breaks the phrase
        {"to read read", "t\u0259 \u0279\u02c8i\u02d0dV \u0279\u025bd"},  // a verb hint tags one word
        {"had read read", "h\u00e6d \u0279\u02c8\u025bdP \u0279\u02c8\u025bdP"},  // a past hint two
        {"x and y z", "ks \u00e6nd j\u02c8a\u026a FINALz"},         // a pause word second: no mark
        {"x y and z b", "ks PAUSEy \u00e6nd z\u02c8i\u02d0 b\u02c8i\u02d0"},
        {"x y and", "ks j\u02c8a\u026a \u00e6nd"},                   // ... last: no mark
        {"first", "FINALfirst"},                             // the clause's end wins over its start
        {"first z", "STARTfirst FINALz"},
        {"of x", "\u0259v ks"},                              // nothing stressed after: unstressed
        {"of b", "\u028cv b\u02c8i\u02d0"},
        {"at un", "\u0259\u027e \u0259n"},                // the flap carried into the unstressed form
        {"her un", "h\u0259\u02d0\u0279 \u0259n"},         // so is the linking r
        {"ABC", "\u02cce\u026ab\u02cci\u02d0s\u02c8i\u02d0"},   // capitals spelled though listed
        {"I", "a\u026a"},
    };
    for (const auto& c : cases) EXPECT_EQ(model->phonemizeNormalized(c.text), c.phones) << c.text;
}

TEST(LuxTtsG2p, PronouncesUnlistedWordsAndSpells) {
    const auto model = handMade();
    // The spelling as written is tried first and the lower-case one after it, so "Apple" finds its
    // own row while "APPLE" falls back to "apple".
    EXPECT_EQ(model->lookup("Apple")->mid, "\u02c8\u00e6p\u0259lCAP");
    EXPECT_EQ(model->lookup("APPLE")->mid, "\u02c8\u00e6p\u0259l");
    EXPECT_EQ(model->lookup("Hello"), model->lookup("hello"));
    // The typographic apostrophe finds the row written with the plain one.
    EXPECT_EQ(model->lookup("don\u2019t")->mid, "d\u02c8o\u028ant");
    const std::pair<std::string, std::string> oov[] = {
        {"cats", "k\u00e6ts"}, {"dogs", "d\u0254\u0261z"}, {"bus's", "b\u028cs\u026az"}, {"dogs'", "d\u0254\u0261z"},
        {"ABCD", "\u02cce\u026ab\u02cci\u02d0s\u02cci\u02d0d\u02c8i\u02d0"},
        {"DON'T", "du\u02d0 \u02c8\u025bn t\u02c8i\u02d0"},
        {"q", "kj\u02c8u\u02d0"},
        {"z", "\u02c8"},  // a letter without a name: its mark alone
    };
    for (const auto& [word, phones] : oov) EXPECT_EQ(model->oovPron(word), phones) << word;
    using Parts = std::vector<std::string>;
    // A run of capitals gives its last one to the lower-case letters that follow, hence ABC and
    // Def. The apostrophe acts like a lower-case letter here, so the N before it starts a part of
    // its own.
    EXPECT_EQ(Model::camelParts("ABCDef"), (Parts{"ABC", "Def"}));
    EXPECT_EQ(Model::camelParts("eMail"), (Parts{"e", "Mail"}));
    EXPECT_EQ(Model::camelParts("McKay"), (Parts{"Mc", "Kay"}));
    EXPECT_EQ(Model::camelParts("ABC"), (Parts{"ABC"}));
    EXPECT_EQ(Model::camelParts("hello"), (Parts{"hello"}));
    EXPECT_EQ(Model::camelParts("DON'T"), (Parts{"DO", "N'", "T"}));
    // The key is the word that the flag sets are searched for: lower-cased, with a contraction
    // reduced to its verb. The pronoun "I" has a key, but a lone lower-case "i" has none.
    const std::pair<std::string, std::optional<std::string>> flags[] = {
        {"I", "i"}, {"i", std::nullopt}, {"Won't", "will"}, {"they'll", "will"}, {"he's", "is"}, {"don't", "do"},
        {"Running", "running"}, {"we've", "have"}};
    for (const auto& [token, key] : flags) EXPECT_EQ(model->flagWord(token), key) << token;
    EXPECT_EQ(Model::suffixS(""), "");
    // Stress marks are skipped in the search for a phone, so a text of nothing else has no first
    // phone.
    EXPECT_EQ(Model::firstPhone("\u02c8\u02cc"), std::nullopt);
    EXPECT_EQ(Model::firstPhone("\u02c8e\u026a"), U'e');
    EXPECT_EQ(Model::letterNameWithStress("\u02c8e\u026a", "\u02cc"), "\u02cce\u026a");
    // An empty name still gets its mark, which is where the lone mark for "z" above comes from.
    EXPECT_EQ(Model::letterNameWithStress("", "\u02c8"), "\u02c8");
}
