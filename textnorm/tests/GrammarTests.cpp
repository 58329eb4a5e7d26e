// The grammar builder, the members it writes, the engine that applies them, the tag-and-verbalize driver
// and what the grammars of each language read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "platform/foundation/testing/TestPaths.h"
#include "GrammarChecks.h"
#include "textnorm/grammars/builder/Grammar.h"
#include "textnorm/src/fst/driver.h"
#include "textnorm/src/fst/engine/internals.h"
#include "textnorm/src/fst/languages.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/decimal.h"
#include "textnorm/src/tn/en/electronic.h"
#include "textnorm/src/tn/en/fraction.h"
#include "textnorm/src/tn/en/measure.h"
#include "textnorm/src/tn/en/money.h"
#include "textnorm/src/tn/en/number_words.h"
#include "textnorm/src/tn/en/telephone.h"
#include "textnorm/src/tn/en/time.h"

namespace {

namespace g = textnorm::grammar;
namespace f = textnorm::fst;
using f::driver::Field;
using f::driver::Val;
using textnorm::testing::blocks;
using textnorm::testing::check_classes;
using textnorm::testing::ClassCase;
using textnorm::testing::expect_pieces_read_as_whole;
using textnorm::testing::Tables;
using textnorm::testing::tables;

// Builds the grammar as it stands, without finish or optimize, and reads one text with the engine.
// The word "(none)" stands for an empty optional, so a table can name a refused text in the same
// column as a reading.
std::string run(const g::Fst& grammar, std::string_view text) {
    const auto out = f::engine::apply(*g::to_grammar(grammar), text);
    return out ? *out : "(none)";
}

// Binary mode and raw buffer iterators keep zero bytes, blanks and line ends as they are. A file
// that cannot be opened gives an empty string, which the caller's size comparison then reports.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path members_dir() { return std::filesystem::path(std::string(TEXTNORM_GRAMMARS)); }


// ---------------------------------------------------------------------------------------------------
// Builder

TEST(GrammarBuilder, ExpressionsMapTheirTexts) {
    const std::filesystem::path tsv = std::filesystem::temp_directory_path() / "grammar-builder-test.tsv";
    {
        // The stream lives in its own block so that it is flushed and closed before any case reads
        // the file.
        std::ofstream out(tsv);
        // One line for each kind of row: a comment, a pair without a weight, two weighted readings
        // of the same key, and a single column that maps to itself. For "kg" the row with 0.5
        // beats the row with 2, so "kilograms" is expected.
        out << "# units\nkm\tkilometers\nkg\tkilograms\t0.5\nkg\tkilogram\t2\nok\n";
    }
    const g::Fst a = g::accept("a"), b = g::accept("b");
    struct Case {
        const char* what;
        g::Fst grammar;
        std::string text;
        std::string spoken;
    };
    // In the glue row, "bb" could be read as two neighbouring B items, which costs the penalty of
    // 10, or as the single C item, which costs 3; C wins. In the separated rows "aa a" becomes A,
    // the separator, A and then the inserted full stop, while "a " already ends on a separator and
    // gets no ending. The last row has doubled blanks because the driver's permute writes its
    // candidates that way, and vtokens has to accept them.
    const std::vector<Case> cases = {
        {"cross", g::cross("abc", "x"), "abc", "x"},
        {"insert then copy", g::insert("<") + a, "a", "<a"},
        {"delete", g::remove(a) + b, "ab", "b"},
        {"star", g::star(a), "aaaa", "aaaa"},
        {"plus rejects empty", g::plus(a), "", "(none)"},
        {"optional", g::opt(a) + b, "b", "b"},
        {"bounded repetition", g::repeat(a, 2, 3), "aaaa", "(none)"},
        {"bounded repetition inside", g::repeat(a, 2, 3), "aaa", "aaa"},
        {"composition", g::compose(g::cross("a", "b"), g::cross("b", "c")), "a", "c"},
        {"difference", g::diff(g::plus(g::range(U'a', U'z')), g::accept("no")), "no", "(none)"},
        {"difference keeps the rest", g::diff(g::plus(g::range(U'a', U'z')), g::accept("no")), "yes", "yes"},
        {"tsv row", g::tsv(tsv), "km", "kilometers"},
        {"tsv weight picks the cheaper row", g::tsv(tsv), "kg", "kilograms"},
        {"tsv identity row", g::tsv(tsv), "ok", "ok"},
        {"two-byte set", g::plus(g::chars("éü")), "üé", "üé"},
        {"three-byte set", g::chars("万亿"), "亿", "亿"},
        {"four-byte set", g::chars("😀🎉"), "🎉", "🎉"},
        {"not in the set", g::any_except("\""), "\"", "(none)"},
        {"any character", g::plus(g::any_char()), "a€😀", "a€😀"},
        {"projection", g::input_of(g::cross("a", "b")), "a", "a"},
        {"inversion", g::invert(g::cross("a", "b")), "b", "a"},
        {"cheaper alternative", g::weight(g::cross("a", "x"), 2) | g::weight(g::cross("a", "y"), 1), "a", "y"},
        // Two b items side by side cost more than one a item between them.
        {"alternating", g::alternating(g::weight(g::cross(g::plus(a), g::accept("A")), 5), g::cross(g::plus(b), g::accept("B")), 10),
         "bab", "BAB"},
        {"alternating glue", g::alternating(a, g::cross(b, g::accept("B")) | g::weight(g::cross(g::accept("bb"), g::accept("C")), 3), 10),
         "bb", "C"},
        {"alternating rejects empty", g::alternating(a, b, 1), "", "(none)"},
        // Items only with a separator between them; after the last one a separator or the ending.
        {"separated", g::separated(g::cross(g::plus(a), g::accept("A")), g::cross(g::plus(g::accept(" ")), g::accept("_")), g::insert(".")),
         "aa a", "A_A."},
        {"separated ends on a separator", g::separated(g::cross(g::plus(a), g::accept("A")), g::cross(g::accept(" "), g::accept("_")), g::insert(".")),
         "a ", "A_"},
        {"separated never glues two items", g::separated(a | b, g::accept(" "), g::accept("")), "ab", "(none)"},
        {"separated rejects empty", g::separated(a, g::accept(" "), g::accept("")), "", "(none)"},
        {"tagged field", g::token(g::block("cardinal", g::field("integer", g::cross("3", "three")))), "3",
         "tokens { cardinal { integer: \"three\" } }"},
        {"verbalized field", g::vtokens(g::vblock("cardinal", g::vfield("integer", g::plus(g::any_except("\""))))),
         " tokens {  cardinal { integer: \"three\"  }  } ", "three"},
    };
    // The description goes into the message because many rows share the same short texts.
    for (const auto& c : cases) EXPECT_EQ(run(c.grammar, c.text), c.spoken) << c.what;
    std::filesystem::remove(tsv);
}

// Reads the same random texts with the grammar as built and with its optimised form. Optimising
// may change states and arcs, but neither which texts are accepted nor what they turn into.
TEST(GrammarBuilder, OptimisingKeepsTheMapping) {
    const g::Fst word = g::plus(g::range(U'a', U'c'));
    // The alternatives overlap on purpose: "ab" can be taken as one unit or letter by letter, and
    // "c" has two readings with different weights. Optimising has to carry those weights along
    // while it merges states.
    const g::Fst grammar = g::star(g::weight(g::cross(g::accept("ab"), g::accept("X")), 1) | g::weight(g::range(U'a', U'c'), 0.7f) |
                                   g::weight(g::cross(g::accept("c"), g::accept("ZZ")), 0.5f)) +
                           g::opt(g::insert("!") + g::remove(word));
    const auto plain = g::to_grammar(grammar);
    const auto optimized = g::to_grammar(g::optimize(grammar));
    // The standard fixes the sequence of mt19937 for a seed, so each run builds the same texts and
    // a failure can be repeated.
    std::mt19937 random(20261215);
    for (int i = 0; i < 1000; ++i) {
        std::string text;
        // Lengths run from 0 to 11, so the empty text is tried as well.
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) text += static_cast<char>('a' + random() % 3);
        // Whole optionals are compared, so two refusals count as agreement and a refusal against a
        // reading does not.
        EXPECT_EQ(f::engine::apply(*plain, text), f::engine::apply(*optimized, text)) << text;
    }
}

// Word lists and optimisation build their machines without the library's determinisation and minimisation
// of the whole: the members must stay the bytes the library's own steps give.
TEST(GrammarBuilder, WordListsAndOptimisationGiveTheLibrarysBytes) {
    std::mt19937 random(20261217);
    // The pieces are chosen to collide: "a" followed by "b" spells the same text as "ab", and "0"
    // twice the same as "00". Characters of two, three and four bytes share leading bytes with
    // nothing else here, and the quote and the tab are characters that the tag format and the
    // tables use themselves.
    const std::vector<std::string> pieces{"a", "b", "ab", "0", "1", "00", " ", "\u00e9", "\u0939\u093c", "\u4e07", "\U0001F600", "\"", "\t"};
    const auto text = [&](int most) {
        std::string t;
        const int length = static_cast<int>(random() % (most + 1));
        for (int k = 0; k < length; ++k) t += pieces[random() % pieces.size()];
        return t;
    };
    // Zero stands twice and is drawn more often. The negative weight and the large one show
    // whether weights are moved along the arcs just as the library moves them.
    const float weights[] = {0, 0, 0.5f, 1, -0.5f, 100};
    for (int table = 0; table < 60; ++table) {
        std::vector<g::Row> rows;
        // The first 50 tables have 1 to 40 rows, the last ten up to 2000, so both small machines
        // and ones with much sharing are compared.
        const int count = 1 + static_cast<int>(random() % (table < 50 ? 40 : 2000));
        for (int r = 0; r < count; ++r) {
            // Braces evaluate their parts from left to right, so the three draws are made in the
            // same order with every compiler.
            g::Row row{text(6), text(8), weights[random() % std::size(weights)]};
            // Repeated rows and rows sharing a row's beginning.
            if (!rows.empty() && random() % 5 == 0) row = rows[random() % rows.size()];
            // When the added text is empty, two rows have the same input and may differ in output
            // or weight, which makes the word list ambiguous.
            if (!rows.empty() && random() % 5 == 0) row.input = rows[random() % rows.size()].input + text(2);
            rows.push_back(row);
        }
        // Bytes are compared and not readings, because a machine with the same mapping but other
        // state numbers would still change a shipped member.
        EXPECT_EQ(g::binary(g::string_map(rows)), g::binary(g::string_map_by_library(rows))) << "table " << table;
    }
    // Whole-number readers, and machines with cycles, which the library minimises itself.
    std::vector<g::Row> groups;
    // Many numbers share an output, which gives minimisation something to merge: 37 and 74 both
    // give "n0 0", since both are multiples of 37 below 100. 250 gives "n28 2".
    for (int v = 1; v < 1000; ++v) groups.push_back({std::to_string(v), "n" + std::to_string(v % 37) + " " + std::to_string(v / 100)});
    const g::Fst group = g::string_map(groups);
    // The first grammar reads one to three groups with an optional comma removed after each. The
    // second comes out of a composition. The third has a cycle with a negative weight, so its cost
    // falls with every "ab" it reads; as each round consumes input, the cost of a finite text
    // stays finite.
    const std::vector<g::Fst> grammars{
        g::repeat(group + g::remove(g::opt(g::accept(","))), 1, 3) | g::weight(g::cross("0", "zero"), 0.5f),
        g::compose(g::plus(g::range(U'0', U'9')) + g::opt(g::accept(".")), g::star(g::any_char())),
        g::star(g::cross(g::chars("ab"), g::accept("x")) | g::weight(g::accept("ab"), -1)),
    };
    for (std::size_t i = 0; i < grammars.size(); ++i)
        EXPECT_EQ(g::binary(g::optimize(grammars[i])), g::binary(g::optimize_by_library(grammars[i]))) << "grammar " << i;
}

// Each grammar below is passed without finish and breaks one rule, and the expected text is the
// message for that rule. The first line is the counterpart: a finished grammar yields an empty
// message.
TEST(GrammarBuilder, EachCheckRejectsAGrammarThatBreaksIt) {
    EXPECT_EQ(g::problems(g::finish(g::cross("a", "b"))), "");
    EXPECT_EQ(g::problems(g::opt(g::accept("b"))), "has arcs not sorted by input label");
    // A star over an insertion can go round without reading anything, so it could write without
    // end on no input at all.
    EXPECT_EQ(g::problems(g::star(g::insert("x"))), "has a cycle of input-epsilon arcs");
    // Composing two machines that share no text leaves nothing to start from.
    EXPECT_EQ(g::problems(g::compose(g::accept("a"), g::accept("b"))), "has no start state");
    // The state reached after "b" has no way to an end, because what follows accepts nothing.
    EXPECT_EQ(g::problems(g::accept("b") + g::nothing()),
              "has a state that is not on a path from start to end");
}

// Builds, finishes and packs the same grammar twice. The bytes can be equal only if nothing that
// varies between two calls, such as the time, goes into the member.
TEST(GrammarBuilder, TheSameSourcesGiveTheSameBytes) {
    const auto build = [] {
        return g::gzip_member("x.fst", g::binary(g::finish(g::optimize(g::star(g::chars("abc") | g::cross("d", "ee"))))));
    };
    EXPECT_EQ(build(), build());
}

// ---------------------------------------------------------------------------------------------------
// Members

struct ManifestRow {
    std::string member;
    // The order is that of the manifest's columns: size of the packed file, size after unpacking,
    // then the states and arcs of the grammar inside.
    std::size_t compressed, decompressed, states, arcs;
};

std::vector<ManifestRow> manifest() {
    std::ifstream in(members_dir() / "manifest.tsv");
    std::string line;
    // The first line holds the column names and is dropped.
    std::getline(in, line);
    std::vector<ManifestRow> rows;
    while (std::getline(in, line)) {
        std::istringstream columns(line);
        ManifestRow row;
        // Extraction splits at any white space, so a member name must not contain a blank.
        columns >> row.member >> row.compressed >> row.decompressed >> row.states >> row.arcs;
        rows.push_back(row);
    }
    return rows;
}

// Links a file name in the manifest to the table compiled into the library. A row with a name that
// is not listed makes at() throw, so a new member needs an entry here as well as in the manifest.
const f::GrammarTable* table(const std::string& member) {
    static const std::map<std::string, const f::GrammarTable*> tables = {
        {"de_classify.fst", &f::de::CLASSIFY}, {"de_verbalize.fst", &f::de::VERBALIZE},
        {"en_classify.fst", &f::en::CLASSIFY}, {"en_verbalize.fst", &f::en::VERBALIZE},
        {"en_postprocess.fst", &f::en::POST},  {"es_classify.fst", &f::es::CLASSIFY},
        {"es_verbalize.fst", &f::es::VERBALIZE}, {"fr_classify.fst", &f::fr::CLASSIFY},
        {"fr_verbalize.fst", &f::fr::VERBALIZE}, {"hi_classify.fst", &f::hi::CLASSIFY},
        {"hi_verbalize.fst", &f::hi::VERBALIZE}, {"hi_postprocess.fst", &f::hi::POST},
        {"ja_classify.fst", &f::ja::CLASSIFY}, {"ja_verbalize.fst", &f::ja::VERBALIZE},
        {"zh_classify.fst", &f::zh::CLASSIFY}, {"zh_verbalize.fst", &f::zh::VERBALIZE}};
    return tables.at(member);
}

TEST(GrammarMembers, EveryMemberLoadsAsTheManifestSays) {
    const auto rows = manifest();
    // A manifest that cannot be opened gives no rows, and the loop would then pass without testing
    // anything. The number equals the entries of the map above, and a member added or dropped must
    // change it.
    ASSERT_EQ(rows.size(), 16u);
    for (const auto& row : rows) {
        const std::string bytes = read_file(members_dir() / row.member);
        EXPECT_EQ(bytes.size(), row.compressed) << row.member;
        // The file on disk gives the packed size, while the shape comes from the table inside the
        // library. The manifest row ties the two together: regenerating one without the other
        // shows as a difference here.
        const f::GrammarShape shape = f::shape(table(row.member)->get());
        EXPECT_EQ(shape.states, row.states) << row.member;
        EXPECT_EQ(shape.arcs, row.arcs) << row.member;
        EXPECT_TRUE(shape.has_start) << row.member;
        EXPECT_TRUE(shape.labels_are_bytes) << row.member;
        EXPECT_TRUE(shape.input_sorted) << row.member;
        // A gzip member from Unix, deflated, naming the member, modification time 0.
        ASSERT_GT(bytes.size(), 10 + row.member.size());
        // The four bytes are the gzip signature, the deflate method and the flag that a file name
        // follows. The length is passed explicitly, as it is for the zero bytes below, where a
        // plain literal would end at once.
        EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x08", 4)) << row.member;
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << row.member;
        // Byte 9 names the operating system, and 3 is Unix. Byte 8, the extra flags, is not
        // compared.
        EXPECT_EQ(static_cast<unsigned char>(bytes[9]), 3) << row.member;
        // The name begins right after the ten fixed bytes and ends with a zero byte, hence the one
        // added to the length.
        EXPECT_EQ(bytes.substr(10, row.member.size() + 1), row.member + std::string(1, '\0')) << row.member;
        const std::string path = (members_dir() / row.member).string();
        // A second implementation unpacks the member and compares its checksum and length, so an
        // error shared by our packer and our loader would still be found. The quotes keep a path
        // with blanks in one piece for the shell.
        EXPECT_EQ(std::system(("gzip -t '" + path + "'").c_str()), 0) << row.member;
    }
}

// What `command` prints on its standard output.
std::string command_output(const std::string& command) {
    std::string out;
    // If the child cannot be started the result is an empty string. The exit status is not kept,
    // so callers have to judge by the text they receive.
    if (FILE* child = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, child)) > 0) out.append(buffer, n);
        ::pclose(child);
    }
    return out;
}

// fstinfo's report, its property names to their values (each line ends in its value).
std::map<std::string, std::string> fstinfo(const std::filesystem::path& fst) {
    std::map<std::string, std::string> report;
    std::istringstream lines(command_output("fstinfo '" + fst.string() + "' 2>&1"));
    for (std::string line; std::getline(lines, line);) {
        // In a line such as "# of states    12", end is the 2, gap is the blank just before the 1,
        // and name_end is the last letter of "states". The key becomes "# of states" and the value
        // "12".
        const auto end = line.find_last_not_of(' ');
        const auto gap = line.find_last_of(' ', end);
        // Blank lines and lines of a single word have no value to take and are passed over.
        if (end == std::string::npos || gap == std::string::npos) continue;
        const auto name_end = line.find_last_not_of(' ', gap);
        if (name_end == std::string::npos) continue;
        report[line.substr(0, name_end + 1)] = line.substr(gap + 1, end - gap);
    }
    return report;
}

// OpenFst's own reader, not ours, over every shipped member: what a grammar author's tools would see.
TEST(GrammarMembers, OpenFstsOwnToolsReadEveryMemberAsTheManifestSays) {
    // Without this the reports would be empty, and each member would fail with a message that does
    // not say why.
    ASSERT_EQ(std::system("command -v fstinfo >/dev/null"), 0) << "fstinfo missing (scripts/bootstrap installs libfst-tools)";
    // The process number keeps two test runs on one machine from unpacking into the same
    // directory.
    const auto scratch = std::filesystem::temp_directory_path() / ("grammar-members-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    for (const auto& row : manifest()) {
        const auto member = members_dir() / row.member;
        // The -b option leaves the path out of the report, so the member's name found in it must
        // come from the gzip header.
        const std::string described = command_output("file -b '" + member.string() + "'");
        EXPECT_NE(described.find("gzip compressed data, was \"" + row.member + "\""), std::string::npos) << described;
        EXPECT_NE(described.find("from Unix"), std::string::npos) << described;
        const auto body = scratch / row.member;
        ASSERT_EQ(std::system(("gzip -dc '" + member.string() + "' > '" + body.string() + "'").c_str()), 0);
        // Measured on the unpacked file, so the manifest's third column is confirmed by gzip and
        // not by our own loader.
        EXPECT_EQ(std::filesystem::file_size(body), row.decompressed) << row.member;
        const auto info = fstinfo(body);
        // Error messages on standard error are merged into the report, but they do not form an
        // "error" property. When the property is absent the comparison shows "(no report)" in its
        // place.
        EXPECT_EQ(info.count("error") ? info.at("error") : "(no report)", "n") << row.member;
        // The first two properties are the same for every member, the counts come from the row,
        // and the last confirms that the arcs are sorted by input label.
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"fst type", "vector"},
                                                              {"arc type", "standard"},
                                                              {"# of states", std::to_string(row.states)},
                                                              {"# of arcs", std::to_string(row.arcs)},
                                                              {"input label sorted", "y"}}) {
            const auto found = info.find(name);
            EXPECT_EQ(found == info.end() ? "(missing)" : found->second, value) << row.member << ": " << name;
        }
        // Removing each body at once keeps no more than one unpacked member on the disk.
        std::filesystem::remove(body);
    }
    std::filesystem::remove_all(scratch);
}

TEST(GrammarMembers, TheTransducerHeaderIsOpenFstsVectorFormat) {
    const std::string body = g::binary(g::finish(g::cross("a", "b")));
    // Each type name follows its own length in four bytes, lowest byte first: 6 before "vector"
    // and 8 before "standard". The numeric fields contain zero bytes, so their strings are built
    // with explicit lengths.
    const std::string header = std::string("\xd6\xfd\xb2\x7e", 4) + std::string("\x06\0\0\0", 4) + "vector" +
                               std::string("\x08\0\0\0", 4) + "standard" + std::string("\x02\0\0\0", 4) +
                               std::string("\0\0\0\0", 4);
    EXPECT_EQ(body.substr(0, header.size()), header);
    const std::string member = g::gzip_member("x.fst", body);
    const auto grammar = f::load_gz(member);
    // After the comparison of bytes, the same body goes through packing and loading, and the
    // result must still map "a" to "b".
    EXPECT_EQ(*f::engine::apply(*grammar, "a"), "b");
}

TEST(GrammarMembers, ABrokenMemberEndsTheProcess) {
    const std::string body = g::binary(g::finish(g::cross("a", "b")));
    std::string flipped = g::gzip_member("x.fst", body);
    // One changed bit in the middle of the member is enough: the loader must stop and not go on
    // with a damaged grammar.
    flipped[flipped.size() / 2 + 6] ^= 0x40;
    // EXPECT_DEATH runs the statement in a child process and matches the text against what the
    // child writes to standard error. The test itself goes on afterwards.
    EXPECT_DEATH(f::load_gz(flipped), "bundled grammar is valid gzip");
    // The trailer's length sizes the buffer: one off either way, or far beyond what deflate can shrink.
    const std::string member = g::gzip_member("x.fst", body);
    // The last four bytes of a gzip member hold the unpacked length, lowest byte first, and they
    // are changed by exclusive or. 0x01 turns the length into its neighbour. Four times 0xff flips
    // every bit: a length of 100 would become 4294967195.
    for (const std::string& length : {std::string("\x01", 1), std::string("\xff\xff\xff\xff", 4)}) {
        std::string wrong = member;
        for (std::size_t k = 0; k < length.size(); ++k) wrong[wrong.size() - 4 + k] ^= length[k];
        EXPECT_DEATH(f::load_gz(wrong), "bundled grammar is valid gzip");
    }
    std::string other_type = body;
    // The replacement is as long as the name it replaces, so the length in front stays right and
    // the loader gets as far as comparing the type.
    other_type.replace(other_type.find("vector"), 6, "vectoq");
    EXPECT_DEATH(f::load_gz(g::gzip_member("x.fst", other_type)), "bundled grammar is valid OpenFST binary");
    std::string log_arcs = body;
    // Starts four bytes earlier to replace the length along with the name: 12 bytes go, and 3
    // followed by "log" comes in. The field is well formed, and the loader must refuse it for the
    // arc type it names.
    log_arcs.replace(log_arcs.find("standard") - 4, 12, std::string("\x03\0\0\0", 4) + "log");
    EXPECT_DEATH(f::load_gz(g::gzip_member("x.fst", log_arcs)), "bundled grammar is valid OpenFST binary");
}

TEST(GrammarMembers, ATableLoadsOnceForEightThreads) {
    // The counter covers the whole process, and earlier tests may have loaded tables already, so
    // only the difference counts.
    const std::size_t before = f::internals::loads();
    std::vector<const f::Grammar*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element of seen, and i is captured by value because the loop goes
    // on changing it.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = &f::fr::VERBALIZE.get(); });
    for (auto& t : threads) t.join();
    const std::size_t after = f::internals::loads();
    // The difference is 0 when another test has used this table before and 1 when this test is the
    // first. Two would mean that threads loaded it side by side.
    EXPECT_LE(after - before, 1u);
    for (const auto* grammar : seen) EXPECT_EQ(grammar, seen[0]);
    // A later call has to give the same object without another load.
    EXPECT_EQ(&f::fr::VERBALIZE.get(), seen[0]);
    EXPECT_EQ(f::internals::loads(), after);
}

// ---------------------------------------------------------------------------------------------------
// Engine

TEST(GrammarEngine, AgreesWithOpenFstsShortestPathOnTheMembers) {
    std::mt19937 random(7);
    // The empty text, a single blank, and a text with two blanks and a tab stand among the
    // sentences because they are inputs on which a classifier may find nothing to say.
    const std::vector<std::string> sentences = {
        "It costs $25.", "The train leaves at 10:30 pm.", "On January 5, 2024 we had 3 cats.",
        "Das sind 1.234.567 Menschen.", "Hay 1.500 libros.", "Il y a 1 234 habitants.", "उत्तर 42 है।",
        "人口は1,234,567人です。", "共有10500人。", "", " ", "3.14", "-7", "a  b\tc"};
    std::vector<std::string> texts = sentences;
    // Fourteen texts are written out and 46 are drawn. Short strings of blanks, digits, marks and
    // characters of several bytes meet the places where two readings compete.
    while (texts.size() < 60) {
        std::string text;
        const int length = static_cast<int>(random() % 10);
        const char32_t pool[] = {U'a', U' ', U'1', U'.', U',', U'$', U'é', U'万', U'😀', U'-', U'0', U':'};
        for (int k = 0; k < length; ++k) {
            const char32_t c = pool[random() % std::size(pool)];
            // The pool holds whole code points. Those below 0x80 are one byte in UTF-8 and can be
            // appended directly; the other three are appended as literals, so that no text
            // contains half a character.
            if (c < 0x80) {
                text += static_cast<char>(c);
            } else if (c == U'é') {
                text += "é";
            } else if (c == U'万') {
                text += "万";
            } else {
                text += "😀";
            }
        }
        texts.push_back(text);
    }
    for (const auto& row : manifest()) {
        // Only the classifiers read text as a user writes it; the verbalizers and post grammars
        // expect other input.
        if (row.member.find("classify") == std::string::npos) continue;
        const f::Grammar& grammar = table(row.member)->get();
        for (const auto& text : texts) {
            const auto ours = f::engine::apply(grammar, text);
            // Two paths are asked for so that the test can tell a single best reading from a tie.
            const auto best = g::best_paths(grammar, text, 2);
            // The engine counts an empty output as no reading, while the library may return a path
            // that writes nothing. Both conditions are therefore needed on the right side.
            ASSERT_EQ(ours.has_value(), !best.empty() && !best[0].text.empty()) << row.member << " " << text;
            if (!ours) continue;
            // Where a second path is as cheap, either may win.
            if (best.size() < 2 || best[1].weight > best[0].weight + 1e-4f) {
                EXPECT_EQ(*ours, best[0].text) << text;
            }
        }
    }
}

// A long text of each language, sentences with the forms its grammars read among plain words.
std::string long_text(const std::string& language, std::size_t bytes) {
    static const std::map<std::string, std::vector<std::string>> sentences = {
        {"de", {"Am 3. Mai 2024 kostete es um 10:30 Uhr 5,50 € für 3/4 von 2,5 kg.", "Das sind 1.234.567 Menschen.", "Der 3. Versuch war gut."}},
        {"en", {"On May 3, 2024 at 10:30 pm it cost $5.50 for 3/4 of 2.5 kg.", "Call (555) 123-4567 or jane@example.com.", "We had 3 cats."}},
        {"es", {"El 5 de mayo de 2024 a las 10:30 costó 5,50 € por 3/4 de 2,5 kg.", "Hay 1.500 libros.", "Es el 2.º piso."}},
        {"fr", {"Le 1er mai 2024, le 21e jour, il a mangé 3/4 de 1 234 gâteaux.", "Pi vaut 3,14.", "Il y a 80 ans."}},
        {"hi", {"15 अगस्त 1947 को 10:30 बजे ₹500 में 5 km और 3/4 हिस्सा।", "उत्तर 42 है।", "1,50,000 लोग"}},
        {"ja", {"2024年5月3日の10:30に第3回で3/4が1,234人でした。", "円周率は3.14です。", "今日は晴れです。"}},
        {"zh", {"2024年5月3日10:30，第3名，25.50元买了2kg，50%。", "共有10500人。", "今天很好。"}}};
    // A language without an entry makes at() throw.
    const auto& pool = sentences.at(language);
    const std::string joiner = language == "ja" || language == "zh" ? "" : " ";
    // A fixed seed gives the same text for the same language and length. Sentences are added
    // whole, so the result is usually somewhat longer than asked for.
    std::mt19937 random(11);
    std::string text;
    while (text.size() < bytes) text += (text.empty() ? "" : joiner) + pool[random() % pool.size()];
    return text;
}

// Feeds a long text to a Reader in small parts and collects what it hands over on the way.
// Together with the rest from finish, this must equal what apply gives for the whole text. The
// runs, which tie input positions to output offsets, must stay in order.
TEST(GrammarEngine, AReaderHandsOverInPartsWhatTheSearchFindsWhole) {
    std::mt19937 random(5);
    for (const auto& row : manifest()) {
        if (row.member.find("classify") == std::string::npos) continue;
        const f::Grammar& grammar = table(row.member)->get();
        // The member's name begins with the language code. 16 << 10 is 16384 bytes, enough for
        // many rounds of reading and settling.
        const std::string text = long_text(row.member.substr(0, 2), 16 << 10);
        f::engine::Reader reader(grammar);
        std::string out;
        std::vector<f::engine::Reader::Run> runs;
        std::size_t read = 0, open_most = 0;
        while (read < text.size()) {
            // Parts of 1 to 200 bytes are cut without regard to characters, so a part may end
            // inside one. The reader has to take any division of the bytes.
            const std::size_t part = std::min<std::size_t>(text.size() - read, 1 + random() % 200);
            ASSERT_TRUE(reader.read(std::string_view(text).substr(read, part))) << row.member;
            read += part;
            // Both containers are passed again in every round and grow by what has become certain
            // since the round before.
            reader.take_settled(out, runs);
            ASSERT_EQ(reader.position(), read);
            // The distance between what has been read and what is settled is the part the reader
            // must still keep open; its largest value is judged after the loop.
            open_most = std::max(open_most, reader.position() - reader.settled());
        }
        // What was still open at the end of the text is decided only here, so out is complete only
        // after this call.
        ASSERT_TRUE(reader.finish(out, runs)) << row.member;
        std::size_t last = 0, offset = 0;
        for (const auto& run : runs) {
            // Positions count bytes of the input and offsets count bytes of the output. Neither
            // may step back, or output could not be assigned to input from left to right.
            EXPECT_GE(run.position, last) << row.member;
            EXPECT_LE(run.position, text.size()) << row.member;
            EXPECT_GE(run.offset, offset) << row.member;
            last = run.position;
            offset = run.offset;
        }
        EXPECT_EQ(out, f::engine::apply(grammar, text)) << row.member;
        // In sentences like these the paths meet again within a few words: what is kept open stays small.
        EXPECT_LT(open_most, 256u) << row.member;
    }
}

// A grammar's closures are made by whichever thread first reaches a state: eight threads reading a fresh
// copy at once read it as one thread reads another fresh copy.
TEST(GrammarEngine, EightThreadsFirstReadingAGrammarReadItAsOneDoes) {
    const std::string member = "de_classify.fst";
    std::vector<std::string> texts;
    // The lengths grow by 40 bytes from one text to the next, so the threads do unequal work. The
    // start moves by 17 bytes at a time and wraps at 150, so many texts begin in the middle of a
    // word. It stays below the shortest length of 200, so substr cannot throw.
    for (int i = 0; i < 64; ++i) texts.push_back(long_text("de", 200 + 40 * i).substr(17 * i % 150));
    // Both copies are loaded from the packed bytes and not taken from the table, whose grammar may
    // already have been read by earlier tests and would then have its closures made.
    const auto alone = f::load_gz(table(member)->bytes());
    std::vector<std::optional<std::string>> expected;
    // Filled by one thread before the others start; they only read it.
    for (const auto& text : texts) expected.push_back(f::engine::apply(*alone, text));
    const auto shared = f::load_gz(table(member)->bytes());
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < texts.size(); ++k) {
                // Each thread goes through all 64 texts but begins eight further on than the one
                // before. Thread 3, for example, starts at text 24. The threads thus reach many
                // states for the first time in different orders.
                const std::size_t i = (k + 8 * t) % texts.size();
                // Each thread counts in its own element, and the assertion is left to the main
                // thread after the join.
                if (f::engine::apply(*shared, texts[i]) != expected[i]) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(GrammarEngine, EdgeCasesOfTheSearch) {
    EXPECT_EQ(run(g::cross("a", "b"), "c"), "(none)");
    // The path exists, but it writes nothing, and an empty output counts as no reading.
    EXPECT_EQ(run(g::remove(g::accept("a")), "a"), "(none)");
    EXPECT_EQ(run(g::cross("a", "b"), ""), "(none)");
    // With an empty text, arcs that read nothing can still be followed, so output is possible.
    EXPECT_EQ(run(g::insert("x"), ""), "x");
    // Output that is not valid UTF-8 is repaired: each of the two stray bytes becomes one
    // replacement character.
    EXPECT_EQ(run(g::cross(g::accept("a"), g::accept("\xff\xfe")), "a"), "\uFFFD\uFFFD");
    // Weights may be negative, and the smaller sum wins: -5 against 0.
    EXPECT_EQ(run(g::weight(g::cross("a", "x"), -5) | g::cross("a", "y"), "a"), "x");
    // Two paths of equal weight: the first alternative's arc sets its back pointer first and an equal one
    // never replaces it, and of two equal final states the lower-numbered wins, so the earlier
    // alternative is read. (The transducer library's own shortest path picks the later one here.)
    EXPECT_EQ(run(g::cross("a", "x") | g::cross("a", "y"), "a"), "x");
    // The same two alternatives in the other order, which shows that the position decides and not
    // the letter written.
    EXPECT_EQ(run(g::cross("a", "y") | g::cross("a", "x"), "a"), "y");
}

TEST(GrammarEngine, AZeroByteIsReadPastNotAnEnd) {
    // In the chain the transducer library builds from a text a zero byte is an epsilon: the engine steps
    // over it alone and reads on, wherever it stands.
    const auto grammar = g::to_grammar(g::star(g::cross("1", "one ") | g::cross("2", "two ") | g::accept(" ")));
    // The length is given because a plain literal would end at the zero byte. The byte itself
    // writes nothing, so the two blanks come from "one " and from the copied blank.
    EXPECT_EQ(f::engine::apply(*grammar, std::string("1\0 2", 4)), "one  two ");
    // The literal is in two parts because "\012" would be read as a single octal escape, a line
    // feed.
    EXPECT_EQ(f::engine::apply(*grammar, std::string("\0" "12", 3)), "one two ");
    EXPECT_EQ(f::engine::apply(*grammar, std::string("12\0", 3)), "one two ");
    // With nothing but zero bytes no output is written, which is again no reading.
    EXPECT_EQ(f::engine::apply(*grammar, std::string("\0\0", 2)), std::nullopt);
    // Through the whole pipeline of every language the words after the byte are still there.
    for (const char* language : {"de", "en", "es", "fr", "hi", "ja", "zh"}) {
        // Three letters, the zero byte and eleven more characters make 15.
        const std::string out = f::normalizer(language)(std::string("abc\0 def 12 xyz", 15));
        EXPECT_NE(out.find("abc"), std::string::npos) << language << " " << out;
        EXPECT_NE(out.find("xyz"), std::string::npos) << language << " " << out;
        // The digits must be gone, which shows that the text after the zero byte was still read as
        // words and numbers and not just copied.
        EXPECT_EQ(out.find("12"), std::string::npos) << language << " " << out;
    }
}

// ---------------------------------------------------------------------------------------------------
// Driver

TEST(GrammarDriver, TagParserReadsTaggedText) {
    // The two helpers build the expected trees: a field with a string, and a field that holds
    // further fields.
    const auto s = [](std::string n, std::string v) { return Field{std::move(n), Val::of_str(std::move(v))}; };
    const auto block = [](std::string n, std::vector<Field> v) { return Field{std::move(n), Val::of_fields(std::move(v))}; };
    const Field order{"preserve_order", Val::preserve_order()};
    struct Case {
        std::string tagged;
        std::vector<Field> fields;
    };
    // In the second row the quotes before "quoted" and before the full stop belong to the value;
    // the last one, with a blank behind it, closes it. A value without a closing quote runs to the
    // end. preserve_order gives the same field with or without ": true". The last two rows show
    // that damaged input still gives a tree: an empty block for "a { : }", and b as a block inside
    // a for "a b".
    const std::vector<Case> cases = {
        {"tokens { name: \"He\" }", {block("tokens", {s("name", "He")})}},
        {"tokens { name: \"\"quoted\".\" }", {block("tokens", {s("name", "\"quoted\".")})}},
        {"tokens { name: \"runs to the end", {block("tokens", {s("name", "runs to the end")})}},
        {"tokens { money { currency_maj: \"dollars\" integer_part: \"five\" } } tokens { name: \"x\" }",
         {block("tokens", {block("money", {s("currency_maj", "dollars"), s("integer_part", "five")})}),
          block("tokens", {s("name", "x")})}},
        {"date { day: \"1\" preserve_order: true }", {block("date", {s("day", "1"), order})}},
        {"date { preserve_order }", {block("date", {order})}},
        {"a { : }", {block("a", {})}},
        {"a b", {block("a", {block("b", {})})}},
    };
    for (const auto& c : cases) {
        f::driver::TagParser parser(c.tagged);
        // Fields are compared with all their nested values, so a right name at the wrong depth
        // fails.
        EXPECT_EQ(parser.fields(), c.fields) << c.tagged;
    }
}

// Pins the order in which orderings are produced as well as their number, since the driver tries
// the candidates as strings built from them.
TEST(GrammarDriver, PermutationsAndCandidates) {
    const auto s = [](std::string n, std::string v) { return Field{std::move(n), Val::of_str(std::move(v))}; };
    const std::vector<Field> three = {s("a", "1"), s("b", "2"), s("c", "3")};
    const auto orderings = f::driver::perms(three);
    // Three fields have 3 * 2 * 1 = 6 orderings.
    ASSERT_EQ(orderings.size(), 6u);
    std::string names;
    for (const auto& o : orderings) {
        for (const auto& field : o) names += field.name;
        names += ' ';
    }
    // The orderings come in the order of the fields' positions in the list, so the one that was
    // written first is also the first to come out.
    EXPECT_EQ(names, "abc acb bac bca cab cba ");
    const std::vector<Field> money = {
        Field{"tokens", Val::of_fields({Field{"money", Val::of_fields({s("currency_maj", "dollars"), s("integer_part", "five")})}})}};
    // The blanks are part of the expectation: a block opens with two blanks inside and closes with
    // two, which is the form a verbalizer grammar must accept.
    EXPECT_EQ(f::driver::permute(money),
              (std::vector<std::string>{" tokens {  money { currency_maj: \"dollars\" integer_part: \"five\"  }  } ",
                                        " tokens {  money { integer_part: \"five\" currency_maj: \"dollars\"  }  } "}));
    const std::vector<Field> kept = {s("b", "2"), s("a", "1"), Field{"preserve_order", Val::preserve_order()},
                                     Field{"n", Val::of_fields({s("x", "1"), s("y", "2")})}};
    // The mark fixes the order of the fields beside it, so b stays before a. It does not reach
    // into the nested block, whose two fields still come in both orders, which gives two
    // candidates and not one.
    EXPECT_EQ(f::driver::permute(kept),
              (std::vector<std::string>{"b: \"2\" a: \"1\" preserve_order: true  n { x: \"1\" y: \"2\"  } ",
                                        "b: \"2\" a: \"1\" preserve_order: true  n { y: \"2\" x: \"1\"  } "}));
    const std::vector<Field> nested = {Field{"p", Val::of_fields({s("x", "1"), s("y", "2")})},
                                       Field{"q", Val::of_fields({s("u", "1"), s("v", "2")})}};
    // Two orders of p and q, times two for the fields inside p, times two for those inside q: 2 *
    // 2 * 2 = 8.
    EXPECT_EQ(f::driver::permute(nested).size(), 8u);
}

// Runs the driver on grammars small enough to follow by hand, so a failure here points to the
// driver and not to a language's grammar.
TEST(GrammarDriver, NormalizesWithSmallGrammars) {
    // The blank is excluded so that a word ends where the gap begins, and the quote because it
    // delimits the tagged value.
    const g::Fst value = g::plus(g::any_except("\" "));
    const g::Fst word = g::token(g::field("name", value));
    // Tags the currency first, while the verbalizer below wants the amount first. "five dollars"
    // can therefore come out only if the driver tries the other field order too.
    const g::Fst cash = g::token(g::block("money", g::field("currency_maj", g::cross("$", "dollars")) + g::sep() +
                                                       g::field("integer_part", g::cross("5", "five"))));
    // A run of blanks becomes one, which is why "two  spaces" loses a blank.
    const g::Fst gap = g::cross(g::plus(g::accept(" ")), g::accept(" "));
    // "$5" can also be read as a plain word. The weight of 100 on words makes the money reading
    // win wherever both fit.
    const g::Fst one = g::weight(word, 100) | cash;
    // A text has to start and end with an item, so " leading" has no classification.
    const auto classify = g::to_grammar(one + g::star(gap + one));
    const g::Fst vvalue = g::plus(g::any_except("\""));
    // The verbalizer refuses the name "drop", to show what happens to a token without a spoken
    // form.
    const auto verbalize = g::to_grammar(g::vtokens(
        g::vfield("name", g::diff(vvalue, g::accept("drop"))) |
        g::vblock("money", g::vfield("integer_part", vvalue) + g::insert(" ") + g::vfield("currency_maj", vvalue))));
    const auto post = g::to_grammar(g::star(g::any_except("!") | g::cross("!", "?")));
    // A post grammar that accepts one single text stands for one that cannot read what it is
    // given.
    const auto rejecting_post = g::to_grammar(g::accept("never"));
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, nullptr, "pay $5 now", " "), "pay five dollars now");
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, nullptr, "two  spaces", " "), "two spaces");
    // Without a classification the text comes back as it was, with its blanks.
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, nullptr, " leading", " "), " leading");
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, nullptr, " \t", " "), " \t");
    // The refused token is left out, and no second blank remains in its place.
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, nullptr, "a drop b", " "), "a b");
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, post.get(), "wow !", " "), "wow?");
    // When the post grammar has no reading, the text from before that step is kept.
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, rejecting_post.get(), "a ,", " "), "a ,");
    // With an empty joiner the tokens run together, as the languages written without blanks need
    // it.
    EXPECT_EQ(f::driver::normalize(*classify, *verbalize, nullptr, "a b", ""), "ab");
}

// The first text is what the user wrote, the second is the normalised one with its blanks in the
// wrong places, and the third is the second with the spacing around marks taken from the first.
TEST(GrammarDriver, PunctuationSpacingFollowsTheInput) {
    struct Case {
        const char* input;
        const char* normalized;
        const char* expected;
    };
    // In the second row the comma was written against the "a" with a blank behind it, so "a ,b"
    // turns into "a, b". In the fourth the blank before the opening bracket exists in the input
    // and stays, while those inside the brackets go.
    const Case cases[] = {
        {"(five)", "( five )", "(five)"},
        {"a, b", "a ,b", "a, b"},
        {"``quoted''", "\"quoted''", "\"quoted''"},
        {"x (y)", "x ( y )", "x (y)"},
        {"no marks", "no marks", "no marks"},
        // White space other than a blank keeps the words apart.
        {"It ended.\nNext one.", "It ended. Next one.", "It ended. Next one."},
        {"a,\tb (c\n)", "a , b ( c )", "a, b (c )"},
    };
    for (const auto& c : cases) EXPECT_EQ(f::driver::post_process_punct(c.input, c.normalized), c.expected) << c.input;
    // The two line feeds after the full stop become one blank through the whole English pipeline,
    // so the sentences do not run together.
    EXPECT_EQ(f::en::normalize("It cost $5.\n\nThen it rose."), "It cost five dollars. Then it rose.");
}

// ---------------------------------------------------------------------------------------------------
// Languages

TEST(GrammarEn, SentencesAUserTypes) {
    // The rows mix several classes in one sentence to show that they do not disturb each other:
    // 1984 is read as a year in two halves while 2000 is not, and 9:05 gets its "oh" while 14:00
    // ends in "o'clock".
    const std::pair<const char*, const char*> cases[] = {
        {"It costs $25.", "It costs twenty five dollars."},
        {"The train leaves at 10:30 pm.", "The train leaves at ten thirty PM."},
        {"On January 5, 2024 we had 3 cats.", "On january fifth, twenty twenty four we had three cats."},
        {"It was 1984, not 2000.", "It was nineteen eighty four, not two thousand."},
        {"She came 1st and paid $5.50 for 2.5 kg.", "She came first and paid five dollars fifty cents for two point five kilograms."},
        {"Call at 9:05 or 14:00.", "Call at nine oh five or fourteen o'clock."},
        {"We met on 5 March 2021.", "We met on the fifth of march twenty twenty one."},
        {"No numbers here!", "No numbers here!"},
    };
    std::string all;
    for (const auto& [text, spoken] : cases) {
        EXPECT_EQ(f::en::normalize(text), spoken) << text;
        all += (all.empty() ? "" : " ") + std::string(text);
    }
    // The same sentences as one text, so that cuts may fall before and after each of the forms.
    expect_pieces_read_as_whole("en", all);
    // The classifier ends its output with a blank after the closing brace, and the currency stands
    // before the amount.
    EXPECT_EQ(*f::engine::apply(f::en::CLASSIFY.get(), "$25"),
              "tokens { money { currency_maj: \"dollars\" integer_part: \"twenty five\" } } ");
    EXPECT_EQ(f::engine::apply(f::en::VERBALIZE.get(), "tokens { cardinal { integer: \"three\" } }"), "three");
    // Without the surrounding tokens block the verbalizer reads nothing, although the inner block
    // is the same.
    EXPECT_EQ(f::engine::apply(f::en::VERBALIZE.get(), "cardinal { integer: \"three\" }"), std::nullopt);
}

// Compares the grammar with the hand-written English rules on random forms. Both have to give the
// same words, and the forms are drawn so that the sentence entry has no other class to prefer.
TEST(GrammarEn, FormsReadAsTheEnglishRulesReadThem) {
    std::mt19937 random(11);
    // A failed ASSERT leaves only this lambda, so the remaining forms are still tried.
    const auto check = [](const std::string& form, const std::optional<std::string>& rule) {
        ASSERT_TRUE(rule) << form;
        EXPECT_EQ(f::en::normalize(form), *rule) << form;
    };
    for (int i = 0; i < 120; ++i) {
        // Drawing the number of digits first gives short numbers as much weight as long ones.
        const std::int64_t digits = 1 + random() % 4;
        std::int64_t n = random() % static_cast<std::int64_t>(std::pow(10, digits));
        std::string cardinal = std::to_string(n);
        // Values from 1000 to 2099 alone in a text are read as years, and they are moved to the
        // range from 3000 on. 1999, for example, first becomes 2000 and then, as that is still in
        // the range, 3999. A value below that range is raised by one if it is a round hundred: 300
        // becomes 301.
        if (n % 100 == 0 || (n >= 1000 && n <= 2099)) cardinal = std::to_string(n + 1);
        if (std::stoll(cardinal) >= 1000 && std::stoll(cardinal) <= 2099) cardinal = std::to_string(3000 + n % 1000);
        check(cardinal, textnorm::tn::en::cardinal::parse(cardinal));
        const std::int64_t big = random() % 1000000000;
        std::string grouped = std::to_string(big);
        // Commas go in from the right, so the positions further left stay valid: 1234567 gets one
        // at 4 and then one at 1 and ends as 1,234,567.
        for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3) grouped.insert(at, ",");
        // Below 1000 there is no comma, and the value would repeat the case above.
        if (big >= 1000) check(grouped, textnorm::tn::en::cardinal::parse(grouped));
        const int day = 1 + random() % 9999;
        // The numbers ending in 11, 12 and 13 take "th" in spite of their last digit: 112th, but
        // 122nd. This has to be tested before the last digit is looked at.
        const std::string suffix = (day % 100 >= 11 && day % 100 <= 13) ? "th" : day % 10 == 1 ? "st" : day % 10 == 2 ? "nd" : day % 10 == 3 ? "rd" : "th";
        check(std::to_string(day) + suffix, textnorm::tn::en::ordinal::parse(std::to_string(day) + suffix));
        // Cents run from 10 to 99 here, so there is no leading zero; the wider test below covers
        // those.
        const std::string money = "$" + std::to_string(random() % 100000) + "." + std::to_string(10 + random() % 90);
        check(money, textnorm::tn::en::money::parse(money));
        const std::string time = std::to_string(random() % 24) + ":" + std::to_string(10 + random() % 50) + (i % 2 ? " pm" : "");
        check(time, textnorm::tn::en::time::parse(time));
        const std::string decimal = std::to_string(random() % 1000) + "." + std::to_string(random() % 1000);
        check(decimal, textnorm::tn::en::decimal::parse(decimal));
        const int year = 1001 + random() % 1098;
        // Years from 1001 to 2098, without the round hundreds.
        if (year % 100) check(std::to_string(year), textnorm::tn::en::date::parse(std::to_string(year)));
    }
}

// The money, time, date and ordinal forms beyond the plain ones, each against its rule.
TEST(GrammarEn, WiderFormsReadAsTheEnglishRulesReadThem) {
    namespace en = textnorm::tn::en;
    using Rule = std::optional<std::string> (*)(std::string_view);
    std::mt19937 random(23);
    const auto pick = [&random](std::initializer_list<const char*> options) {
        return std::string(options.begin()[random() % options.size()]);
    };
    const auto pad = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    const auto grouped = [](std::int64_t n) {
        std::string s = std::to_string(n);
        for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(at, ",");
        return s;
    };
    // Each form is stored with the rule that reads it, and all of them go through one loop at the
    // end. The classes differ only in that function pointer.
    std::vector<std::pair<std::string, Rule>> forms;
    for (int i = 0; i < 40; ++i) {
        const std::string symbol = pick({"$", "€", "£", "US$"});
        // Every fifth amount is 0 or 1, to meet the singular and the zero, which random draws up
        // to two million would hardly give.
        const std::int64_t whole = i % 5 == 0 ? i % 2 : static_cast<std::int64_t>(random() % 2000000);
        // Cents with and without trailing zeros, fractions read after "point", amounts with only cents.
        const std::string cents = pick({"5", "50", "05", "01", "500", "00", "234", "1250", "007"});
        forms.emplace_back(symbol + (i % 3 ? grouped(whole) : std::to_string(whole)) + "." + cents, &en::money::parse);
        // Amounts without whole units, written as ".50" or, for every fourth, as "0.50".
        forms.emplace_back(symbol + (i % 4 ? "" : "0") + "." + cents, &en::money::parse);
        const std::string scale = pick({" million", " billion", "thousand", " trillion", "k", "M", "b", "T", " m"});
        const std::string head = i % 2 ? std::to_string(random() % 1000) + "." + std::to_string(random() % 100) : grouped(random() % 100000);
        forms.emplace_back(symbol + head + scale, &en::money::parse);
        const int h = static_cast<int>(random() % 24), m = static_cast<int>(random() % 60), sec = static_cast<int>(random() % 60);
        // "a.m." and "p.m." with their last full stop are checked in a sentence below.
        const std::string meridiem = pick({"", "", " pm", "am", " a.m", "P.M", " PM"});
        const std::string zone = i % 3 ? "" : pick({" EST", " utc", " g.m.t"});
        forms.emplace_back((i % 2 ? std::to_string(h) : pad(h)) + ":" + pad(m) + ":" + pad(sec) + meridiem + zone, &en::time::parse);
        // An hour with a full stop and minutes, or the hour alone. The part of the day is always
        // present, since "5.30" by itself would be a decimal number.
        forms.emplace_back(std::to_string(h) + (i % 2 ? "." + pad(m) : "") + pick({"pm", " am", " p.m", "AM"}) + zone, &en::time::parse);
        // A leading zero before a single-digit hour, as in "07:05".
        forms.emplace_back(pad(h % 10) + ":" + pad(m), &en::time::parse);
        const int month = 1 + static_cast<int>(random() % 12), day = 1 + static_cast<int>(random() % 31);
        const int year = 1000 + static_cast<int>(random() % 9000);
        const std::string day_text = i % 2 ? pad(day) : std::to_string(day), month_text = i % 3 ? std::to_string(month) : pad(month);
        // The year is cut to its last two digits in every other form.
        const std::string year_text = i % 2 ? std::to_string(year) : pad(year % 100);
        forms.emplace_back(month_text + "/" + day_text + "/" + year_text, &en::date::parse);
        // Day first only from 13 on: with a smaller day the first number could be the month, and
        // month first is how the line above is read.
        if (day >= 13) forms.emplace_back(day_text + "/" + month_text + "/" + year_text, &en::date::parse);
        forms.emplace_back(std::to_string(year) + (i % 2 ? "-" : "/") + pad(month) + (i % 2 ? "-" : "/") + pad(day), &en::date::parse);
        // Decades with four digits or two. The arithmetic runs from left to right, so 4567 becomes
        // 4560 and the form is "5560s". Two-digit decades run from 10 to 90, with and without an
        // apostrophe.
        forms.emplace_back((i % 2 ? std::to_string(1000 + random() % 9000 / 10 * 10) : (i % 4 ? "'" : "") + std::to_string(10 + random() % 9 * 10)) + "s",
                           &en::date::parse);
        // Ordinals from 10,000 on, with the round ones that end in a scale word.
        std::int64_t n = 10000 + static_cast<std::int64_t>(random() % 999999990000LL);
        // Every fourth value is rounded to thousands, and every eighth becomes one to nine whole
        // millions or billions, so the ordinal ending falls on the scale word itself.
        if (i % 4 == 0) n = n / 1000 * 1000;
        if (i % 8 == 0) n = (1 + n % 9) * (i % 16 ? 1000000 : 1000000000);
        const std::string ordinal = (i % 2 ? grouped(n) : std::to_string(n)) + (n % 100 >= 11 && n % 100 <= 13 ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th");
        forms.emplace_back(ordinal, &en::ordinal::parse);
        // Digit strings of five digits and more are spelled, grouped ones read as numbers.
        const std::int64_t digits = 10000 + static_cast<std::int64_t>(random() % 99999990000LL);
        forms.emplace_back(i % 2 ? std::to_string(digits) : grouped(digits), &en::cardinal::parse);
    }
    for (const auto& [form, rule] : forms) {
        const auto expected = rule(form);
        // The rules have to read every form drawn. A refusal means that the form was drawn
        // wrongly, and the test stops.
        ASSERT_TRUE(expected) << form;
        EXPECT_EQ(f::en::normalize(form), *expected) << form;
    }
    // A year-first date is spoken month first; its block carries no order of its own.
    EXPECT_EQ(*f::engine::apply(f::en::CLASSIFY.get(), "2024-01-05"),
              "tokens { date { year: \"twenty twenty four\" month: \"january\" day: \"fifth\" } } ");
    EXPECT_EQ(f::en::normalize("It rose in the '80s, to $2.5 million by 5pm on 1/5/2024."),
              "It rose in the eighties, to two point five million dollars by five PM on january fifth twenty twenty four.");
    // 2000 keeps its number reading, the five digits of 50000 are spelled one by one, and 44100 is
    // read as a number again because the unit behind it makes it a measure.
    EXPECT_EQ(f::en::normalize("Range 2000 to 50000, at 44100 Hz."), "Range two thousand to five zero zero zero zero, at forty four thousand one hundred hertz.");
    // The full stop after "p.m." stays, read as the sentence's own.
    EXPECT_EQ(f::en::normalize("Meet me at 5.30 p.m."), "Meet me at five thirty PM.");
}

TEST(GrammarEn, FractionsReadAsTheEnglishRuleReadsThem) {
    std::mt19937 random(17);
    // Each form costs a whole English classification under the sanitizers: 300 keep the case short.
    for (int i = 0; i < 300; ++i) {
        // Small denominators most often: the halves, thirds and quarters have words of their own.
        const int denominator = 1 + static_cast<int>(i % 2 ? random() % 10 : random() % 999);
        // Numerators stay below 20 in two of three forms and go up to 999 in the third, so
        // numerators larger than the denominator occur as well.
        std::string form = std::to_string(random() % (i % 3 ? 20 : 1000)) + "/" + std::to_string(denominator);
        // Every fourth form is a mixed number. These have an even i, so their denominators come
        // from the wide range up to 999.
        if (i % 4 == 0) form = std::to_string(1 + random() % 999) + " " + form;
        const auto rule = textnorm::tn::en::fraction::parse(form);
        ASSERT_TRUE(rule) << form;
        EXPECT_EQ(f::en::normalize(form), *rule) << form;
    }
    EXPECT_EQ(f::en::normalize("Add 2 1/2 cups, then 3/4 of it."), "Add two and a half cups, then three quarters of it.");
}

struct NumberCase {
    const char* language;
    const char* text;
    const char* spoken;
};

TEST(GrammarNumbers, SentencesInEachLanguage) {
    // The German "1.23.456" has a group of two digits between points, so it is no grouped number
    // and comes back as written. Hindi reads 1,50,000 and 150,000 as the same value, and Japanese
    // takes full-width digits like plain ones. The Chinese 100010 needs one 零 for its run of
    // zeros.
    const NumberCase cases[] = {
        {"de", "Das sind 1.234.567 Menschen.", "Das sind eine Million zweihundertvierunddreißigtausendfünfhundertsiebenundsechzig Menschen."},
        {"de", "Pi ist etwa 3,14.", "Pi ist etwa drei Komma eins vier."},
        {"de", "Es sind -21 Grad und 0,5 Liter.", "Es sind minus einundzwanzig Grad und null Komma fünf Liter."},
        {"de", "1.23.456", "1.23.456"},
        {"es", "Hay 1.500 libros.", "Hay mil quinientos libros."},
        {"es", "Pi es 3,14.", "Pi es tres coma catorce."},
        {"es", "Son 21.000 y 3,05.", "Son veintiún mil y tres coma cero cinco."},
        {"fr", "Il y a 1 234 habitants.", "Il y a mille deux cent trente-quatre habitants."},
        {"fr", "Pi vaut 3,14.", "Pi vaut trois virgule quatorze."},
        {"fr", "Il a 80 ans et 0,05 euro.", "Il a quatre-vingts ans et zéro virgule zéro cinq euro."},
        {"hi", "उत्तर 42 है।", "उत्तर बयालीस है।"},
        {"hi", "1,50,000 लोग", "एक लाख पचास हज़ार लोग"},
        {"hi", "150,000 लोग और ४२ घर", "एक लाख पचास हज़ार लोग और बयालीस घर"},
        {"hi", "3.14", "तीन दशमलव एक चार"},
        {"ja", "人口は1,234,567人です。", "人口は百二十三万四千五百六十七人です。"},
        {"ja", "円周率は3.14です。", "円周率は三点一四です。"},
        {"ja", "１０５円", "百五円"},
        {"zh", "共有10500人。", "共有一万零五百人。"},
        {"zh", "圆周率约为3.14。", "圆周率约为三点一四。"},
        {"zh", "100010和-15", "十万零一十和负十五"},
    };
    std::map<std::string, std::string> all;
    for (const auto& c : cases) {
        EXPECT_EQ(f::normalizer(c.language)(c.text), c.spoken) << c.language << " " << c.text;
        std::string& text = all[c.language];
        // Japanese and Chinese rows are joined without a blank, as in running text; the others get
        // one between sentences.
        text += (text.empty() || std::string_view(c.language) == "ja" || std::string_view(c.language) == "zh" ? "" : " ") + std::string(c.text);
    }
    for (const auto& [language, text] : all) expect_pieces_read_as_whole(language, text);
}

// ---------------------------------------------------------------------------------------------------
// The classes beyond numbers

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}


// The grammar rows of the C program's table, each language's rows as one text.
TEST(GrammarDriver, PiecesReadAsTheWholeTextOnTheExampleTable) {
    std::ifstream table(std::filesystem::path(platform::testing::sourceTree()) / "textnorm/examples/sentences.tsv");
    std::map<std::string, std::string> texts;
    for (std::string line; std::getline(table, line);) {
        // The language code follows the prefix up to the first tab, and the text is the second
        // column. Rows of other kinds are passed over.
        if (!line.starts_with("fst:")) continue;
        const std::size_t tab = line.find('\t');
        const std::string language = line.substr(4, tab - 4);
        if (f::normalizer(language) == nullptr) continue;  // the refused codes
        // In a row without a third column the length comes out very large, and substr then takes
        // the rest of the line.
        const std::string text = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        std::string& all = texts[language];
        all += (all.empty() || language == "ja" || language == "zh" ? "" : " ") + text;
    }
    // Guards against a table that is missing or has lost its rows, with which the loop below would
    // have nothing to do.
    ASSERT_GE(texts.size(), 5u);
    for (const auto& [language, text] : texts) expect_pieces_read_as_whole(language, text);
}

// The forms a grammar reads among the words of a sentence: after a word that changes them, at a sentence's end
// and before another sentence, with a currency and a scale word, in the language's other groupings. Each
// comes out read as the language reads it, or copied whole as written; never read in part as another number.
TEST(GrammarSentences, FormsAmongWordsReadRightOrStayAsWritten) {
    // Rows with the same text on both sides demand that nothing is converted. In Spanish the
    // gender follows the noun: £200.000 reads "doscientas mil libras", while in £200.000.001 the
    // hundreds belong to "millones" and stay masculine, and only the final "una" follows "libras".
    const NumberCase cases[] = {
        // Spanish groups thousands with points or blanks; "un" before "millón", "de" after whole millions.
        {"es", "Hay 1 000 personas.", "Hay mil personas."},
        {"es", "Vendieron 2 500 000 libros. Luego cerraron.", "Vendieron dos millones quinientos mil libros. Luego cerraron."},
        {"es", "Costó 1 millón.", "Costó un millón."},
        {"es", "Son 3.001 millones de euros.", "Son tres mil un millones de euros."},
        {"es", "Viven 21 millones de personas allí.", "Viven veintiún millones de personas allí."},
        {"es", "Ganó €2 billones en 2020.", "Ganó dos billones de euros en dos mil veinte."},
        {"es", "Debe £200.000.001 al banco.", "Debe doscientos millones una libras al banco."},
        {"es", "Pagó £200.000 y €1 millón.", "Pagó doscientas mil libras y un millón de euros."},
        {"es", "Vale €2,5 millones. Nada más.", "Vale dos coma cinco millones de euros. Nada más."},
        {"es", "Llegó el 5 de mayo. Luego se fue.", "Llegó el cinco de mayo. Luego se fue."},
        // English reads a day-first date after a "the" of the text without a second one, and a numeric date
        // with any one separator; digits grouped with blanks it does not read, so they are copied.
        {"en", "See you on the 26 May.", "See you on the twenty sixth of may."},
        {"en", "The 13/5/24 was a Monday.", "The thirteenth of may twenty four was a Monday."},
        {"en", "It was 15-01-2020. Then we left.", "It was the fifteenth of january twenty twenty. Then we left."},
        {"en", "We met on 26 May 2020 and left.", "We met on the twenty sixth of may twenty twenty and left."},
        {"en", "We met on 26 May. It rained.", "We met on the twenty sixth of may. It rained."},
        {"en", "the 5 cats", "the five cats"},
        {"en", "He paid $2.5 million for 1 000 apples.", "He paid two point five million dollars for 1 000 apples."},
        // German: "eine Million", the currency after the scale word; blanks group thousands too.
        {"de", "Es kostet €1 Million.", "Es kostet eine Million Euro."},
        {"de", "Es kostet €2,21 Millionen. Dann nicht.", "Es kostet zwei Komma zwei eins Millionen Euro. Dann nicht."},
        {"de", "Es leben 1 Million Menschen und 1 000 000 Tiere hier.", "Es leben eine Million Menschen und eine Million Tiere hier."},
        {"de", "Vor 3 Milliarden Jahren", "Vor drei Milliarden Jahren"},
        {"de", "Es sind 2,5 Millionen.", "Es sind zwei Komma fünf Millionen."},
        {"de", "Es kostet 2,5 Mio. Euro und -1,5 Mrd. Dollar.", "Es kostet zwei Komma fünf Millionen Euro und minus eins Komma fünf Milliarden Dollar."},
        // French: an ordinal beyond its table is copied whole; two days of a month; a mixed fraction.
        {"fr", "Le 1 000 000 000e visiteur.", "Le 1 000 000 000e visiteur."},
        {"fr", "Le 1 000e visiteur.", "Le 1 000e visiteur."},
        {"fr", "Il vient les 17/18 juin. Puis il part.", "Il vient les dix-sept et dix-huit juin. Puis il part."},
        {"fr", "Il faut 1 1/2 tasse et 2 3/4 litres.", "Il faut un et demi tasse et deux et trois quarts litres."},
        {"fr", "Il y a 1 000 000 habitants.", "Il y a un million habitants."},
        // Chinese: a month alone and a 号 day with their leading zeros, a unit or a scale character beside a
        // number; a unit run into other letters and slashed numbers that are no date are copied.
        {"zh", "02月", "二月"},
        {"zh", "他在2015年08月08号出生。", "他在二零一五年八月八号出生。"},
        {"zh", "延迟10ms。", "延迟十毫秒。"},
        {"zh", "融资$1.5万，", "融资一点五万美元，"},
        {"zh", "￥3万元和3万人", "三万元和三万人"},
        {"zh", "编号12/2/2", "编号12/2/2"},
        {"zh", "下载10mb的文件", "下载10mb的文件"},
        // Another language's grouping is copied, not read as a number and a rest.
        {"en", "It is 1.000.000 people.", "It is 1.000.000 people."},
        {"de", "Es sind 1,000,000 Leute und 3 Mrd. Jahre.", "Es sind 1,000,000 Leute und drei Milliarden Jahre."},
        {"es", "Son 1,000,000 personas.", "Son 1,000,000 personas."},
        {"fr", "Il y a 1.000 personnes.", "Il y a 1.000 personnes."},
        {"hi", "1 000 लोग", "1 000 लोग"},
        {"ja", "02月に", "二月に"},
        {"ja", "番号12/2/2", "番号12/2/2"},
    };
    for (const auto& c : cases) EXPECT_EQ(f::normalizer(c.language)(c.text), c.spoken) << c.language << " " << c.text;
}

TEST(GrammarEn, MeasuresTelephoneNumbersAndElectronicAddresses) {
    // The joiner is a word, so that in the joined sentence no number stands next to another:
    // "555-1234" and a following number would otherwise be candidates for one longer telephone
    // number. Rows with an empty class are read alone and left out of that sentence. "1995 s" is a
    // measure and gets its number reading, while the round "1990 s" does not.
    check_classes("en", {
        {"5 km", "five kilometers", "measure"},
        {"1 kg", "one kilogram", "measure"},
        {"-1 km", "minus one kilometer", "measure"},
        {"-5 °C", "minus five degrees Celsius", "measure"},
        {"25°C", "twenty five degrees Celsius", "measure"},
        {"25 C", "twenty five degrees Celsius", "measure"},
        {"2.5 kg", "two point five kilograms", "measure"},
        {".5 kg", "zero point five kilograms", "measure"},
        {"1.0 km", "one point zero kilometers", "measure"},
        {"1,000 km", "one thousand kilometers", "measure"},
        {"101 km/h", "one hundred and one kilometers per hour", "measure"},
        {"10 sq ft", "ten square feet", "measure"},
        {"3 min", "three minutes", "measure"},
        {"5in", "five inches", "measure"},
        {"50%", "fifty percent", "measure"},
        {"1995 s", "one thousand nine hundred and ninety five seconds", "measure"},
        {"10x20 m2", "ten by twenty square meters", "measure"},
        {"3X4 km²", "three by four square kilometers", "measure"},
        // A one-letter unit needs its blank; a decade is no count of seconds; "in" after a blank is the word.
        {"25C", "25C", ""},
        {"5m", "5m", ""},
        {"1990 s", "nineteen ninety s", ""},
        {"at 5 in the morning", "at five in the morning", ""},
        {"(555) 123-4567", "five five five, one two three, four five six seven", "telephone"},
        {"555-123-4567", "five five five, one two three, four five six seven", "telephone"},
        {"555.123-4567", "five five five, one two three, four five six seven", "telephone"},
        {"555 123 4567", "five five five, one two three, four five six seven", "telephone"},
        {"+1 555 123 4567", "plus one, five five five, one two three, four five six seven", "telephone"},
        {"+44 (0) 1234 5678", "plus four four, zero, one two three four, five six seven eight", "telephone"},
        {"1-800-555-0100", "one, eight zero zero, five five five, zero one zero zero", "telephone"},
        {"555-1234", "five five five, one two three four", "telephone"},
        // Fewer than seven digits, points alone, a range of years, numbers after or beside a telephone number.
        {"555-123", "555-123", ""},
        {"555.123.4567", "555.123.4567", ""},
        {"3.1415926", "three point one four one five nine two six", "decimal"},
        {"1990-2000", "1990-2000", ""},
        {"in 1999 2000 people", "in nineteen ninety nine two thousand people", ""},
        {"call 555-1234 5 times", "call five five five, one two three four five times", ""},
        // Blank-grouped digits English does not read whole are copied whole: read in part they say other numbers.
        {"12 345 6789", "12 345 6789", ""},
        {"john.smith@example.com", "john dot smith at example dot com", "electronic"},
        {"first_last99@mail.de", "first underscore last nine nine at mail dot DE", "electronic"},
        {"info@shop.xyz", "info at shop dot XYZ", "electronic"},
        {"https://example.com/docs", "HTTPS colon slash slash example dot com slash docs", "electronic"},
        {"http://www.example.de/a1", "HTTP colon slash slash WWW dot example dot DE slash a one", "electronic"},
        {"ftp://files.example.org:21/", "FTP colon slash slash files dot example dot org colon two one slash", "electronic"},
        {"www.example.com", "WWW dot example dot com", "electronic"},
        {"example.org/news/", "example dot org slash news slash", "electronic"},
        {"my-site.co.uk", "my dash site dot co dot UK", "electronic"},
        {"192.168.0.1", "one nine two dot one six eight dot zero dot one", "electronic"},
        // Capitals, a one-letter top label, an extension and a trailing mark are not read as addresses.
        {"Example.COM", "Example.COM", ""},
        {"e.g.", "e.g.", ""},
        {"index.html", "index.html", ""},
        {"example.com-", "example.com-", ""},
    }, " and ");
    // Whole sentences, in which the forms stand beside ordinary words, a comma and the closing
    // full stop.
    const std::pair<const char*, const char*> sentences[] = {
        {"Call (555) 123-4567 or email john.smith@example.com.",
         "Call five five five, one two three, four five six seven or email john dot smith at example dot com."},
        {"Add 2 1/2 cups and bake at 350 °F for 45 min.",
         "Add two and a half cups and bake at three hundred and fifty degrees Fahrenheit for forty five minutes."},
        {"Visit https://example.com/docs today.", "Visit HTTPS colon slash slash example dot com slash docs today."},
    };
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::en::normalize(text), spoken) << text;
}

TEST(GrammarJa, OrdinalsFractionsDatesAndTimes) {
    // In a fraction the denominator is spoken first: 3/4 becomes 四分の三. The year is read as a
    // number, and the leading zeros of 05月03日 are not spoken. 25:00 is no time, so its digits are
    // read around the colon that stays.
    check_classes("ja", {
        {"第3", "第三", "ordinal"},
        {"5番目", "五番目", "ordinal"},
        {"第12回", "第十二回", "ordinal"},
        {"3/4", "四分の三", "fraction"},
        {"1/10", "十分の一", "fraction"},
        {"2024年5月3日", "二千二十四年五月三日", "date"},
        {"2024/5/3", "二千二十四年五月三日", "date"},
        {"2024-05-03", "二千二十四年五月三日", "date"},
        {"05月03日", "五月三日", "date"},
        {"2024年12月", "二千二十四年十二月", "date"},
        {"10:30", "十時三十分", "time"},
        {"10:05", "十時五分", "time"},
        {"10:00", "十時", "time"},
        {"8:30:15", "八時三十分十五秒", "time"},
        // Out of range: never a date or a time, and no form glued to a neighbouring number.
        {"25:00", "二十五:零零", ""},
        {"2024/2/30", "2024/2/30", ""},  // no date: copied, not a number and a fraction
        {"13月1日", "十三月一日", ""},
    }, "、");
    const std::pair<const char*, const char*> sentences[] = {
        {"今日は2024年5月3日です。", "今日は二千二十四年五月三日です。"},
        {"締め切りは2024/5/3です。", "締め切りは二千二十四年五月三日です。"},
        {"会議は10:30に始まります。", "会議は十時三十分に始まります。"},
        {"3/4が賛成しました。", "四分の三が賛成しました。"},
    };
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::ja::normalize(text), spoken) << text;
}

TEST(GrammarZh, OrdinalsFractionsDatesTimesMoneyAndMeasures) {
    // Unlike Japanese, the year is spelled digit by digit, and single minutes get a 零: 10:05 is
    // 十点零五分. The decimals of an amount are split into two coins: 25.50 gives 五角 alone, 5.05 gives
    // 零五分, and 5.55 gives both.
    check_classes("zh", {
        {"第3", "第三", "ordinal"},
        {"3/4", "四分之三", "fraction"},
        {"2024年5月3日", "二零二四年五月三日", "date"},
        {"2024/5/3", "二零二四年五月三日", "date"},
        {"2024-05-03", "二零二四年五月三日", "date"},
        {"5月3日", "五月三日", "date"},
        {"2024年", "二零二四年", "date"},
        {"10:30", "十点三十分", "time"},
        {"10:05", "十点零五分", "time"},
        {"10:00", "十点", "time"},
        {"8:30:15", "八点三十分十五秒", "time"},
        {"100元", "一百元", "money"},
        {"25.50元", "二十五元五角", "money"},
        {"5.05元", "五元零五分", "money"},
        {"¥5.55", "五元五角五分", "money"},
        {"￥12", "十二元", "money"},
        {"$20", "二十美元", "money"},
        {"€20", "二十欧元", "money"},
        {"2元", "两元", "money"},
        {"3块", "三块", "money"},
        {"5km", "五公里", "measure"},
        {"70公斤", "七十公斤", "measure"},
        {"3.5m", "三点五米", "measure"},
        {"25°C", "二十五摄氏度", "measure"},
        {"-5°C", "负五摄氏度", "measure"},
        {"50%", "百分之五十", "measure"},
        {"2%", "百分之二", "measure"},
        {"100km/h", "一百公里每小时", "measure"},
        // "两" only for a whole 2 before a unit or a currency.
        {"2kg", "两公斤", "measure"},
        {"12kg", "十二公斤", "measure"},
        {"2.5kg", "二点五公斤", "measure"},
        {"2", "二", "cardinal"},
        {"25:00", "二十五:零零", ""},
        {"2024/2/30", "2024/2/30", ""},
    }, "、");
    const std::pair<const char*, const char*> sentences[] = {
        {"今天是2024年5月3日。", "今天是二零二四年五月三日。"},
        {"会议在10:30开始。", "会议在十点三十分开始。"},
        {"这本书25.50元。", "这本书二十五元五角。"},
        {"我买了2kg苹果。", "我买了两公斤苹果。"},
        {"气温是25°C，湿度50%。", "气温是二十五摄氏度，湿度百分之五十。"},
        {"他获得第3名。", "他获得第三名。"},
        {"3/4的人同意。", "四分之三的人同意。"},
    };
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::zh::normalize(text), spoken) << text;
}

TEST(GrammarEs, OrdinalsFractionsDatesTimesMoneyAndMeasures) {
    // The ending written after the number selects the gender, and "1.er" and "3.er" give the short
    // forms used before a noun. Half and quarter past have words of their own, while 10:05 counts
    // the minutes. One and twenty-one change with the unit: "un kilómetro" but "una hora",
    // "veintiún euros" but "veintiuna horas".
    check_classes("es", {
        {"1.º", "primero", "ordinal"},
        {"2.º", "segundo", "ordinal"},
        {"3ª", "tercera", "ordinal"},
        {"11.º", "undécimo", "ordinal"},
        {"13.º", "decimotercero", "ordinal"},
        {"18.ª", "decimoctava", "ordinal"},
        {"21.ª", "vigésima primera", "ordinal"},
        {"99º", "nonagésimo noveno", "ordinal"},
        {"100.º", "centésimo", "ordinal"},
        {"1.er", "primer", "ordinal"},
        {"3.er", "tercer", "ordinal"},
        {"1/2", "un medio", "fraction"},
        {"3/4", "tres cuartos", "fraction"},
        {"1/3", "un tercio", "fraction"},
        {"2/3", "dos tercios", "fraction"},
        {"5/8", "cinco octavos", "fraction"},
        {"1/10", "un décimo", "fraction"},
        {"3/25", "tres sobre veinticinco", "fraction"},
        {"5 de mayo de 2024", "cinco de mayo de dos mil veinticuatro", "date"},
        {"1 de mayo", "uno de mayo", "date"},
        {"mayo de 2024", "mayo de dos mil veinticuatro", "date"},
        {"05/05/2024", "cinco de mayo de dos mil veinticuatro", "date"},
        {"5/5/2024", "cinco de mayo de dos mil veinticuatro", "date"},
        {"2024-05-05", "cinco de mayo de dos mil veinticuatro", "date"},
        {"10:30", "diez y media", "time"},
        {"10:15", "diez y cuarto", "time"},
        {"10:00", "diez en punto", "time"},
        {"10:05 h", "diez y cinco", "time"},
        {"1:20", "una y veinte", "time"},
        {"25 €", "veinticinco euros", "money"},
        {"1 €", "un euro", "money"},
        {"21 €", "veintiún euros", "money"},
        {"5,50 €", "cinco euros con cincuenta céntimos", "money"},
        {"€1,01", "un euro con un céntimo", "money"},
        {"$10", "diez dólares", "money"},
        {"10 USD", "diez dólares", "money"},
        {"1 £", "una libra", "money"},
        {"200 £", "doscientas libras", "money"},
        {"1.000.000 €", "un millón de euros", "money"},
        {"1.200.000 €", "un millón doscientos mil euros", "money"},
        {"5 km", "cinco kilómetros", "measure"},
        {"1 km", "un kilómetro", "measure"},
        {"21 km", "veintiún kilómetros", "measure"},
        {"1 h", "una hora", "measure"},
        {"21 h", "veintiuna horas", "measure"},
        {"2,5 kg", "dos coma cinco kilogramos", "measure"},
        {"20 °C", "veinte grados Celsius", "measure"},
        {"-5 °C", "menos cinco grados Celsius", "measure"},
        {"50 %", "cincuenta por ciento", "measure"},
        {"100 km/h", "cien kilómetros por hora", "measure"},
        // Out of range: never a time or a date.
        {"25:00", "25:00", ""},
        {"31/02/2024", "31/02/2024", ""},
        {"1.500", "mil quinientos", "cardinal"},
    }, "; ");
    const std::pair<const char*, const char*> sentences[] = {
        {"El 5 de mayo de 2024 pagué 25 €.", "El cinco de mayo de dos mil veinticuatro pagué veinticinco euros."},
        {"Son las 10:30.", "Son las diez y media."},
        {"Corrí 21 km a 20 °C.", "Corrí veintiún kilómetros a veinte grados Celsius."},
        {"Es el 2.º intento.", "Es el segundo intento."},
        {"Cuesta 1.000.000 €.", "Cuesta un millón de euros."},
    };
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::es::normalize(text), spoken) << text;
}

TEST(GrammarHi, OrdinalsFractionsDatesTimesMoneyAndMeasures) {
    // The letters after the digit choose the ending of the ordinal, so 1ला, 1ली and 1ले give three
    // forms of one word. 15/08/1947 has the day first and 1947-08-15 the year first, and both read
    // the same. One rupee takes the singular, and the decimals of an amount are read as paise.
    check_classes("hi", {
        {"1ला", "पहला", "ordinal"},
        {"1ली", "पहली", "ordinal"},
        {"1ले", "पहले", "ordinal"},
        {"2रा", "दूसरा", "ordinal"},
        {"3री", "तीसरी", "ordinal"},
        {"4था", "चौथा", "ordinal"},
        {"6ठा", "छठा", "ordinal"},
        {"5वीं", "पाँचवीं", "ordinal"},
        {"5वाँ", "पाँचवाँ", "ordinal"},
        {"10वें", "दसवें", "ordinal"},
        {"1/2", "आधा", "fraction"},
        {"1/4", "एक चौथाई", "fraction"},
        {"3/4", "तीन चौथाई", "fraction"},
        {"1/3", "एक तिहाई", "fraction"},
        {"2/3", "दो तिहाई", "fraction"},
        {"3/5", "तीन बटा पाँच", "fraction"},
        {"15 अगस्त 1947", "पंद्रह अगस्त उन्नीस सौ सैंतालीस", "date"},
        {"15/08/1947", "पंद्रह अगस्त उन्नीस सौ सैंतालीस", "date"},
        {"1947-08-15", "पंद्रह अगस्त उन्नीस सौ सैंतालीस", "date"},
        {"10:30", "दस बजकर तीस मिनट", "time"},
        {"10:00", "दस बजे", "time"},
        {"₹500", "पाँच सौ रुपये", "money"},
        {"₹1", "एक रुपया", "money"},
        {"₹5.50", "पाँच रुपये पचास पैसे", "money"},
        {"Rs. 10", "दस रुपये", "money"},
        {"$10", "दस डॉलर", "money"},
        {"5 km", "पाँच किलोमीटर", "measure"},
        {"2 kg", "दो किलोग्राम", "measure"},
        {"25%", "पच्चीस प्रतिशत", "measure"},
        {"30 °C", "तीस डिग्री सेल्सियस", "measure"},
        {"25:00", "25:00", ""},
        {"31/02/2024", "31/02/2024", ""},
    }, ", ");
    const std::pair<const char*, const char*> sentences[] = {
        {"15 अगस्त 1947 को भारत आज़ाद हुआ।", "पंद्रह अगस्त उन्नीस सौ सैंतालीस को भारत आज़ाद हुआ।"},
        {"इसकी कीमत ₹500 है।", "इसकी कीमत पाँच सौ रुपये है।"},
        {"समय 10:30 है।", "समय दस बजकर तीस मिनट है।"},
        {"वह 5वीं कक्षा में है।", "वह पाँचवीं कक्षा में है।"},
        {"3/4 लोग सहमत हैं।", "तीन चौथाई लोग सहमत हैं।"},
    };
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::hi::normalize(text), spoken) << text;
}

TEST(GrammarDe, OrdinalsFractionsDatesTimesMoneyAndMeasures) {
    // The units decide between "ein" and "eine", as in "ein Kilometer" and "eine Stunde". 0,99 €
    // has no whole euro, so only the cents are spoken. Years from the second half of the table
    // show both styles: 1984 and 1901 in hundreds, 2024 in thousands. 7/21 has no fraction word
    // here and reads with "durch".
    check_classes("de", {
        // The ending comes from the word before; that word keeps its place and its case.
        {"am 3. Tag", "am dritten Tag", "ordinal"},
        {"Vom 1. Tag", "Vom ersten Tag", "ordinal"},
        {"zum 7. Mal", "zum siebten Mal", "ordinal"},
        {"beim 2. Versuch", "beim zweiten Versuch", "ordinal"},
        {"im 20. Jahrhundert", "im zwanzigsten Jahrhundert", "ordinal"},
        {"dem 8. Kind", "dem achten Kind", "ordinal"},
        {"den 100. Geburtstag", "den hundertsten Geburtstag", "ordinal"},
        {"der 3. Versuch", "der dritte Versuch", "ordinal"},
        {"Die 101. Etage", "Die einhunderterste Etage", "ordinal"},
        {"das 21. Jahr", "das einundzwanzigste Jahr", "ordinal"},
        {"ein 2. Versuch", "ein zweiter Versuch", "ordinal"},
        {"999. Stelle", "neunhundertneunundneunzigster Stelle", "ordinal"},
        // At the end of the text or before punctuation a number and its full stop.
        {"Er wurde 3.", "Er wurde drei.", ""},
        {"der 3., dann", "der drei., dann", ""},
        {"1000. Mal", "eintausend. Mal", ""},
        {"1/2", "ein halb", "fraction"},
        {"3/4", "drei Viertel", "fraction"},
        {"1/3", "ein Drittel", "fraction"},
        {"2/3", "zwei Drittel", "fraction"},
        {"5/8", "fünf Achtel", "fraction"},
        {"3/2", "drei halbe", "fraction"},
        {"1/20", "ein Zwanzigstel", "fraction"},
        {"7/21", "sieben durch einundzwanzig", "fraction"},
        {"am 3. Mai 2024", "am dritten Mai zweitausendvierundzwanzig", "date"},
        {"der 3. Mai", "der dritte Mai", "date"},
        {"3. Mai 1984", "dritter Mai neunzehnhundertvierundachtzig", "date"},
        {"Mai 2024", "Mai zweitausendvierundzwanzig", "date"},
        {"Am 1. Jan. 1100", "Am ersten Januar elfhundert", "date"},
        {"3. Dez.", "dritter Dezember", "date"},
        {"am 03.05.2024", "am dritten Mai zweitausendvierundzwanzig", "date"},
        {"3.5.2024", "dritter Mai zweitausendvierundzwanzig", "date"},
        {"2024-05-03", "dritter Mai zweitausendvierundzwanzig", "date"},
        {"1.1.1901", "erster Januar neunzehnhunderteins", "date"},
        {"10:30", "zehn Uhr dreißig", "time"},
        {"10:30 Uhr", "zehn Uhr dreißig", "time"},
        {"10.30 Uhr", "zehn Uhr dreißig", "time"},
        {"10:00", "zehn Uhr", "time"},
        {"1:05", "ein Uhr fünf", "time"},
        {"5,50 €", "fünf Euro fünfzig Cent", "money"},
        {"1 €", "ein Euro", "money"},
        {"0,99 €", "neunundneunzig Cent", "money"},
        {"EUR 1.000", "eintausend Euro", "money"},
        {"$10", "zehn Dollar", "money"},
        {"10 USD", "zehn Dollar", "money"},
        {"3 £", "drei Pfund", "money"},
        {"£2,01", "zwei Pfund ein Pence", "money"},
        {"5 km", "fünf Kilometer", "measure"},
        {"1 km", "ein Kilometer", "measure"},
        {"1 h", "eine Stunde", "measure"},
        {"2 h", "zwei Stunden", "measure"},
        {"2,5 kg", "zwei Komma fünf Kilogramm", "measure"},
        {"-5 °C", "minus fünf Grad Celsius", "measure"},
        {"100 km/h", "einhundert Kilometer pro Stunde", "measure"},
        {"50 %", "fünfzig Prozent", "measure"},
        {"30 min", "dreißig Minuten", "measure"},
        {"12 m²", "zwölf Quadratmeter", "measure"},
        // Out of range: never a time or a date.
        {"25:00", "25:00", ""},
        {"31.02.2024", "31.02.2024", ""},
        {"2024-13-01", "2024-13-01", ""},
    }, "; ");
    const std::pair<const char*, const char*> sentences[] = {
        {"Am 3. Mai 2024 war es 20 °C warm.", "Am dritten Mai zweitausendvierundzwanzig war es zwanzig Grad Celsius warm."},
        {"Der Zug fährt um 10:30 Uhr.", "Der Zug fährt um zehn Uhr dreißig."},
        {"Das kostet 5,50 €.", "Das kostet fünf Euro fünfzig Cent."},
        {"Das ist der 3. Versuch.", "Das ist der dritte Versuch."},
        {"Wir teilen 3/4 davon.", "Wir teilen drei Viertel davon."},
    };
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::de::normalize(text), spoken) << text;
}

// Many forms in one sentence: a classification of a whole sentence costs little more than one of a word.
void expect_batches(const std::string& language, const std::vector<std::pair<std::string, std::string>>& forms, std::size_t batch) {
    for (std::size_t from = 0; from < forms.size(); from += batch) {
        std::string text, spoken;
        for (std::size_t i = from; i < std::min(forms.size(), from + batch); ++i) {
            text += (text.empty() ? "" : ", ") + forms[i].first;
            spoken += (spoken.empty() ? "" : ", ") + forms[i].second;
        }
        // Only the language is added to the message; the comparison prints both texts, where the
        // differing form can be found.
        EXPECT_EQ(f::normalizer(language)(text), spoken) << language;
    }
}

// Keeps the rows in the order of the file, which the caller relies on when it takes every third or
// seventh. A file that cannot be opened gives no rows, so callers assert the count.
std::vector<std::pair<std::string, std::string>> oracle_rows(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::ifstream in(std::string(GRAMMAR_ORACLE) + "/" + file);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

TEST(GrammarDe, OrdinalsAndYearsEqualAnIndependentSpeller) {
    // Every third ordinal and every seventh year, so that every last digit and every ending is met: each
    // form costs a German classification under the sanitizers.
    std::vector<std::pair<std::string, std::string>> ordinals, years;
    const auto ordinal_rows = oracle_rows("ordinals_de.tsv");
    ASSERT_EQ(ordinal_rows.size(), 999u);
    // 999 rows in steps of three give 333 forms.
    for (std::size_t i = 0; i < ordinal_rows.size(); i += 3) {
        const auto& [value, reading] = ordinal_rows[i];
        // The speller writes the ending "e"; after "am" the ending is "en", with no word before it "er".
        const std::string stem = reading.substr(0, reading.size() - 1);
        // i / 3 counts the chosen rows, so the three contexts take turns: row 0 gets "am", row 3
        // "das", row 6 none. Each ending is thus met 111 times.
        switch (i / 3 % 3) {
            case 0: ordinals.emplace_back("am " + value + ". Tag", "am " + stem + "en Tag"); break;
            case 1: ordinals.emplace_back("das " + value + ". Mal", "das " + stem + "e Mal"); break;
            default: ordinals.emplace_back(value + ". Mal", stem + "er Mal"); break;
        }
    }
    // 333 forms in batches of 40 make nine texts, the last with 13 forms.
    expect_batches("de", ordinals, 40);
    const auto year_rows = oracle_rows("years_de.tsv");
    ASSERT_EQ(year_rows.size(), 900u);
    // The month in front makes the number a year. 900 rows in steps of seven give 129 years.
    for (std::size_t i = 0; i < year_rows.size(); i += 7) years.emplace_back("Mai " + year_rows[i].first, "Mai " + year_rows[i].second);
    expect_batches("de", years, 40);
}

// Random written forms of the three classes, each checked against the English rule that reads it alone.
struct EnglishForms {
    std::mt19937 random{23};

    // Returns a string and not a number, so leading zeros are possible, as telephone numbers and
    // decimals need them.
    std::string digits(int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
        return s;
    }

    std::string grouped(std::uint64_t n) {
        std::string s = std::to_string(n);
        // Half of the numbers stay without commas, so both ways of writing are met.
        if (random() % 2)
            for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(at, ",");
        return s;
    }

    std::string measure() {
        static const char* const kAreas[] = {"m2", "m²", "km2", "km²", "cm2", "cm²", "mm2", "mm²", "ft2", "m3", "m³", "km3", "km³"};
        // About one form in ten is a product of two lengths with an area or volume unit, as in
        // "10x20 m2".
        if (random() % 10 == 0)
            return std::to_string(random() % 1000) + (random() % 2 ? "x" : "X") + std::to_string(random() % 1000) + " " +
                   kAreas[random() % std::size(kAreas)];
        // The keys are copied and sorted so that a draw picks the same unit in whatever order
        // units() lists them.
        std::vector<std::string_view> keys;
        for (const auto& [key, unit] : textnorm::tn::en::measure::units()) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        const std::string key(keys[random() % keys.size()]);
        const bool letter = key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]));
        // A one-letter unit always gets its blank, because "5m" is not read as a measure. "in"
        // never gets one, because after a blank it would be the ordinary word. The other units
        // have a blank in about half of the forms.
        const std::string gap = letter || (key != "in" && random() % 2) ? " " : "";
        std::string number;
        // One case is always 1, for the singular; one is a decimal number, now and then without a
        // whole part; the other two are whole numbers of one to nine digits.
        switch (random() % 4) {
            case 0: number = "1"; break;
            case 1: number = (random() % 5 ? grouped(random() % 100000) : "") + "." + digits(1 + random() % 3); break;
            default: {
                std::uint64_t n = random() % static_cast<std::uint64_t>(std::pow(10, 1 + random() % 9));
                // A round four-digit number before "s" reads as a decade, so 1990 becomes 1991 to
                // stay a count of seconds.
                if (key == "s" && n >= 1000 && n <= 9999 && n % 10 == 0) ++n;
                number = grouped(n);
            }
        }
        return (random() % 5 == 0 ? "-" : "") + number + gap + key;
    }

    std::string telephone() {
        // Eight layouts with equal chance. They differ in country code, brackets and separators,
        // and the one with a point still has a dash, since points alone are not read as a
        // telephone number.
        switch (random() % 8) {
            case 0: return "(" + digits(3) + ") " + digits(3) + "-" + digits(4);
            case 1: return digits(3) + "-" + digits(3) + "-" + digits(4);
            case 2: return "+" + digits(1 + random() % 3) + " " + digits(3) + " " + digits(3) + " " + digits(4);
            case 3: return digits(1) + "-" + digits(3) + "-" + digits(3) + "-" + digits(4);
            case 4: return digits(3) + "-" + digits(4);
            case 5: return "+" + digits(2) + " (" + digits(1) + ") " + digits(4) + " " + digits(4);
            case 6: return digits(3) + "." + digits(3) + "-" + digits(4);
            default: return digits(3) + " " + digits(3) + " " + digits(4);
        }
    }

    // A label of lower-case letters and digits (a "-" or "_" inside now and then) whose letter runs the rule
    // reads as they stand: no member of its word sets, nothing its word list could split.
    std::string label(int min_length = 1) {
        namespace e = textnorm::tn::en::electronic;
        // Draws again until a label passes, since most random labels are acceptable and building
        // only good ones would be harder.
        for (;;) {
            std::string s;
            const int length = min_length + static_cast<int>(random() % 8);
            // The first character comes from the 26 letters, the later ones from all 36.
            for (int i = 0; i < length; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % (i == 0 ? 26 : 36)];
            // The position lies between 1 and size - 2, so the mark never stands first or last. In
            // a label of three characters it can only be the middle one.
            if (s.size() > 2 && random() % 6 == 0) s[1 + random() % (s.size() - 2)] = random() % 2 ? '-' : '_';
            bool plain = true;
            // Walks over the runs of letters, since the rule treats each of them as a word of its
            // own. Digits and marks are stepped over one at a time.
            for (std::size_t i = 0; i < s.size();) {
                if (!std::isalpha(static_cast<unsigned char>(s[i]))) {
                    ++i;
                    continue;
                }
                std::size_t end = i;
                while (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
                const std::string_view run = std::string_view(s).substr(i, end - i);
                // A run found in one of these sets could be written in capitals and would no
                // longer read as it stands.
                for (const auto* set : {&e::protocol_upper(), &e::gtld(), &e::cctld(), &e::brand(), &e::ext_upper()})
                    plain = plain && !set->count(run);
                // Stricter than splitting needs: a run is refused as soon as it begins with a
                // listed word, even if the rest could not be split.
                for (std::string_view w : e::words()) plain = plain && !run.starts_with(w);
                // "jpg" is read as "jpeg" and so is no plain run either.
                plain = plain && run != "jpg";
                i = end;
            }
            if (plain) return s;
        }
    }

    std::string top() {
        namespace e = textnorm::tn::en::electronic;
        const auto member = [&](const e::WordSet& set) {
            // Sorted for the same reason as the units: the draw must not depend on the order in
            // which the set is iterated.
            std::vector<std::string_view> sorted(set.begin(), set.end());
            std::sort(sorted.begin(), sorted.end());
            return std::string(sorted[random() % sorted.size()]);
        };
        switch (random() % 3) {
            case 0: return member(e::gtld());
            case 1: return member(e::cctld());
            default:
                // The third kind of ending is a random word of two to four letters that is in none
                // of the sets. Labels with digits, marks or another length are thrown away.
                for (;;) {
                    const std::string s = label();
                    if (s.size() >= 2 && s.size() <= 4 && std::all_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
                        return s;
                }
        }
    }

    std::string host() { return (random() % 2 ? label() + "." : "") + label() + "." + top(); }

    // One to three parts, and in about one case of four a closing slash.
    std::string path() {
        std::string s;
        for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) s += "/" + label();
        return random() % 4 ? s : s + "/";
    }

    std::string electronic() {
        // An address with an at sign, one with a protocol, one beginning with www, a bare host, or
        // four numbers from 0 to 255 with points between them.
        switch (random() % 5) {
            case 0: return label() + (random() % 2 ? "." + label() : "") + "@" + host();
            case 1: {
                static const char* const kProtocols[] = {"http", "https", "ftp", "file"};
                return std::string(kProtocols[random() % 4]) + "://" + host() + (random() % 2 ? path() : "");
            }
            case 2: return "www." + host() + (random() % 2 ? path() : "");
            case 3: return host() + (random() % 2 ? path() : "");
            default: return std::to_string(random() % 256) + "." + std::to_string(random() % 256) + "." + std::to_string(random() % 256) + "." + std::to_string(random() % 256);
        }
    }
};

TEST(GrammarEn, MeasuresTelephoneNumbersAndAddressesReadAsTheEnglishRulesReadThem) {
    EnglishForms forms;
    std::vector<std::pair<std::string, std::string>> measures, telephones, addresses;
    for (int i = 0; i < 1000; ++i) {
        // The three forms are drawn one after the other in this order, since each declaration is
        // completed before the next begins.
        const std::string m = forms.measure(), t = forms.telephone(), e = forms.electronic();
        const auto rm = textnorm::tn::en::measure::parse(m);
        const auto rt = textnorm::tn::en::telephone::parse(t);
        const auto re = textnorm::tn::en::electronic::parse(e);
        // All three rules have to read what was drawn; otherwise there is nothing to compare the
        // grammar with, and the three forms are printed.
        ASSERT_TRUE(rm && rt && re) << m << " | " << t << " | " << e;
        measures.emplace_back(m, *rm);
        telephones.emplace_back(t, *rt);
        addresses.emplace_back(e, *re);
    }
    // One form per text: a long sentence of addresses costs far more to classify than its forms alone.
    expect_batches("en", measures, 1);
    expect_batches("en", telephones, 1);
    expect_batches("en", addresses, 1);
}

TEST(GrammarFr, OrdinalsFractionsAndDates) {
    // Only the first day of a month takes an ordinal: 01/05/2024 begins with "premier", 14/07/1789
    // with the plain "quatorze". Slashed dates have the day first. The plural s disappears before
    // the ordinal ending, so 80e is "quatre-vingtième" and 200e "deux centième". 3/2 shows that
    // the denominator takes a plural.
    check_classes("fr", {
        {"1er", "premier", "ordinal"},
        {"1re", "première", "ordinal"},
        {"1ère", "première", "ordinal"},
        {"2e", "deuxième", "ordinal"},
        {"5ème", "cinquième", "ordinal"},
        {"9e", "neuvième", "ordinal"},
        {"21e", "vingt et unième", "ordinal"},
        {"80e", "quatre-vingtième", "ordinal"},
        {"200e", "deux centième", "ordinal"},
        {"2nd", "second", "ordinal"},
        {"2nde", "seconde", "ordinal"},
        {"1/2", "un demi", "fraction"},
        {"3/2", "trois demis", "fraction"},
        {"1/3", "un tiers", "fraction"},
        {"2/3", "deux tiers", "fraction"},
        {"1/4", "un quart", "fraction"},
        {"3/4", "trois quarts", "fraction"},
        {"2/5", "deux cinquièmes", "fraction"},
        {"1/10", "un dixième", "fraction"},
        {"14 juillet 1789", "quatorze juillet mille sept cent quatre-vingt-neuf", "date"},
        {"1er mai 2024", "premier mai deux mille vingt-quatre", "date"},
        {"14 juillet", "quatorze juillet", "date"},
        {"14/07/1789", "quatorze juillet mille sept cent quatre-vingt-neuf", "date"},
        {"01/05/2024", "premier mai deux mille vingt-quatre", "date"},
        {"1/5/2024", "premier mai deux mille vingt-quatre", "date"},
        {"2024-05-01", "premier mai deux mille vingt-quatre", "date"},
        // No such ordinal or day: copied.
        {"1000e", "1000e", ""},
        {"31/02/2024", "31/02/2024", ""},
        {"2024-13-01", "2024-13-01", ""},
    }, ", ");
    const std::pair<const char*, const char*> sentences[] = {
        {"Le 14 juillet 1789, la Bastille est tombée.", "Le quatorze juillet mille sept cent quatre-vingt-neuf, la Bastille est tombée."},
        {"C'est le 21e siècle.", "C'est le vingt et unième siècle."},
        {"Rendez-vous le 01/05/2024.", "Rendez-vous le premier mai deux mille vingt-quatre."},
        {"J'ai mangé 3/4 du gâteau.", "J'ai mangé trois quarts du gâteau."},
    };
    for (const auto& [text, spoken] : sentences) EXPECT_EQ(f::fr::normalize(text), spoken) << text;
}

TEST(GrammarFr, OrdinalsEqualAnIndependentSpeller) {
    std::ifstream in(std::string(GRAMMAR_ORACLE) + "/ordinals_fr.tsv");
    int rows = 0;
    // The count goes up in the loop header, so rows that are passed over below are counted as
    // well.
    for (std::string line; std::getline(in, line); ++rows) {
        const auto tab = line.find('\t');
        // Every third value, and every one that ends in a zero (the plural s of "vingts" and "cents").
        const int value = std::stoi(line.substr(0, tab));
        if (value % 3 != 0 && value % 10 != 0) continue;
        std::string reading = line.substr(tab + 1);
        // The speller keeps the plural s before the ending.
        replace_all(reading, "vingtsième", "vingtième");
        replace_all(reading, "centsième", "centième");
        EXPECT_EQ(f::fr::normalize(line.substr(0, tab) + "e"), reading) << line;
    }
    // The total catches a file that is missing or cut short, in which case few or no rows would
    // have been compared.
    EXPECT_EQ(rows, 998);
}

std::map<std::string, std::string> oracle(const std::string& language) {
    // The map sorts the values as text, so "10" comes before "9". A value that occurs twice in the
    // file keeps its last reading, and the count asserted by the caller would then be too low.
    std::map<std::string, std::string> rows;
    std::ifstream in(std::string(GRAMMAR_ORACLE) + "/cardinals_" + language + ".tsv");
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        rows[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return rows;
}

TEST(GrammarNumbers, CardinalsEqualAnIndependentSpeller) {
    for (const std::string language : {"de", "es", "fr", "ja"}) {
        const auto rows = oracle(language);
        ASSERT_EQ(rows.size(), 10000u) << language;
        // Every tenth seeded value: each costs a classification of the whole grammar.
        int row = 0;
        // Taken by value, because the reading is corrected below before it is compared.
        for (auto [value, reading] : rows) {
            // 10000 rows give 1000 comparisons for each language.
            if (row++ % 10 != 0) continue;
            if (language == "es") {
                // Before a scale word the speller keeps "uno"; Spanish shortens it.
                for (const char* scale : {" mil", " millones", " millón"}) {
                    // The longer word has to come first. Replacing "uno mil" at once would turn
                    // "veintiuno mil" into "veintiun mil" without its accent, and this line would
                    // no longer find it.
                    replace_all(reading, std::string("veintiuno") + scale, std::string("veintiún") + scale);
                    replace_all(reading, std::string("uno") + scale, std::string("un") + scale);
                }
            }
            // The speller drops the accent of "dieciséis".
            if (language == "es") replace_all(reading, "dieciseis", "dieciséis");
            // The speller writes "eins" inside "einstausend"; German says "eintausend" there.
            if (language == "de") replace_all(reading, "einstausend", "eintausend");
            EXPECT_EQ(f::normalizer(language)(value), reading) << language << " " << value;
        }
    }
}

// Written from the conventions, not from the grammars: the Indian scale and Chinese zeros.
std::string hindi_speller(std::int64_t n, const std::vector<std::string>& w) {
    if (n == 0) return "शून्य";
    std::string out;
    const auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    // Adds nothing for 0, so a number that ends in a whole group gets no trailing word.
    const auto below_thousand = [&](std::int64_t v) {
        if (v >= 100) add(w[v / 100] + " सौ");
        if (v % 100) add(w[v % 100]);
    };
    if (const std::int64_t crore = n / 10000000) {
        if (crore / 1000) add(w[crore / 1000] + " हज़ार");
        if (crore % 1000) below_thousand(crore % 1000);
        add("करोड़");
    }
    // The remainder by 100 cuts off the crores, which have been spoken already.
    if (const std::int64_t lakh = n / 100000 % 100) add(w[lakh] + " लाख");
    if (const std::int64_t thousand = n / 1000 % 100) add(w[thousand] + " हज़ार");
    below_thousand(n % 1000);
    return out;
}

// Goes through the digits from the left and writes each with the unit of its place. 100010 shows
// the parts together: the leading 1 stands in a tens place and is left out, giving 十; its group of
// four closes with 万; the zeros leave one mark pending; the next 1 writes 零一十. The result is
// 十万零一十. The scale words reach up to twelve digits.
std::string chinese_speller(std::int64_t n) {
    static const char* const d[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    static const char* const units[] = {"", "十", "百", "千"};
    static const char* const scales[] = {"", "万", "亿"};
    if (n == 0) return "零";
    const std::string digits = std::to_string(n);
    std::string out;
    bool zero_pending = false;
    const int count = static_cast<int>(digits.size());
    for (int i = 0; i < count; ++i) {
        const int place = count - 1 - i, digit = digits[i] - '0';
        if (digit == 0) {
            // A zero is only noted here. It is written when another digit follows, so a run of
            // zeros gives one 零 and zeros at the end give none.
            zero_pending = !out.empty();
        } else {
            if (zero_pending) out += "零";
            zero_pending = false;
            // 15 is 十五 and not 一十五, but only at the beginning of the number; inside it, the 一 is
            // spoken.
            if (!(i == 0 && digit == 1 && place % 4 == 1)) out += d[digit];
            out += units[place % 4];
        }
        // The scale word closes a group of four that held a digit.
        if (place % 4 == 0 && place > 0) {
            // The first group may have fewer than four digits, so its start is held at 0. A group
            // of zeros gets no scale word: 100000000 is 一亿, without 万.
            const int from = std::max(0, i - 3);
            if (digits.substr(from, i - from + 1).find_first_not_of('0') != std::string::npos) out += scales[place / 4];
        }
    }
    return out;
}

TEST(GrammarNumbers, HindiAndChineseEqualAPlainSpeller) {
    // Holds the words for 0 to 99. They are read from the grammar's own table, so the test
    // compares how numbers are put together and not the spelling of single words.
    std::vector<std::string> words(100);
    std::ifstream in(std::string(MIRAVO_SOURCE_DIR) + "/textnorm/grammars/hi/numbers.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        words[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
    }
    // The 64-bit generator is needed because values of up to twelve digits do not fit into 32
    // bits.
    std::mt19937_64 random(3);
    for (int i = 0; i < 300; ++i) {
        const int digits = 1 + static_cast<int>(random() % 12);
        std::int64_t limit = 1;
        for (int k = 0; k < digits; ++k) limit *= 10;
        // The limit is 10 to the power of digits, at most 10^12, which keeps n within what both
        // spellers can say.
        const std::int64_t n = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(limit));
        EXPECT_EQ(f::hi::normalize(std::to_string(n)), hindi_speller(n, words)) << n;
        EXPECT_EQ(f::zh::normalize(std::to_string(n)), chinese_speller(n)) << n;
    }
}

TEST(GrammarNumbers, AnyTextComesBackAndThreadsAgree) {
    std::mt19937 random(5);
    // The pieces include a combining accent, a control character, an emoji and letters of several
    // scripts, so that characters no grammar lists by name are met in all neighbourhoods. "1" is
    // the only digit.
    const std::vector<std::string> pieces = {"a", "Ω", "\u0301", "😀", "\x01", " ", "\t", "word", "«", "»", "1", ".", "万", "é", "ह"};
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        texts.push_back(text);
    }
    const char* const languages[] = {"de", "en", "es", "fr", "hi", "ja", "zh"};
    std::map<std::string, std::vector<std::string>> single;
    for (const char* language : languages) {
        for (const auto& text : texts) {
            // Filled before any thread starts, so the threads are compared with what one thread
            // alone produces.
            const std::string out = f::normalizer(language)(text);
            single[language].push_back(out);
            // With a digit in it the text may rightly change, so only the comparison between
            // threads applies to it.
            if (text.find('1') != std::string::npos) continue;
            // Without a number, the text comes back but for its blanks.
            std::istringstream words(text);
            bool has_word = false;
            for (std::string w; words >> w;) has_word = true;
            // Texts made of blanks and tabs alone are left out of this comparison.
            if (!has_word) continue;
            std::string a = out, b = text;
            // The driver may join words with other blanks than the input had. Blanks and tabs are
            // therefore removed on both sides, and everything else must be the same byte for byte.
            std::erase_if(a, [](char c) { return c == ' ' || c == '\t'; });
            std::erase_if(b, [](char c) { return c == ' ' || c == '\t'; });
            EXPECT_EQ(a, b) << language << " [" << text << "]";
        }
    }
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        // Thread t reads the texts t, t + 8, t + 16 and so on, 25 of the 200, in all seven
        // languages. Together the threads go through each text once, and several of them use the
        // same grammars at the same time.
        threads.emplace_back([&, t] {
            for (const char* language : languages)
                for (std::size_t i = t; i < texts.size(); i += 8)
                    if (f::normalizer(language)(texts[i]) != single[language][i]) ++mismatches[t];
        });
    }
    for (auto& thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
