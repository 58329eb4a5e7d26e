/*
 * Pins the links that tie notes to meetings and to moments in a recording: note links carry an
 * encoded meeting ID, time links carry whole seconds. What url and timeURL write, id and seconds
 * must read back, and an ID counts only while it is among the known ones. On top of that,
 * linkingTimes adds time links to plain text, while annotate and referencedIDs work on the runs of
 * an attributed note.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Notes/MeetingNoteLinks.h"

using namespace LorvanCore;
using Links = MeetingNoteLinks;
using platform::AttributedText;

namespace {

// The note with each linked run written as "[text](link)", so a whole result reads in one string.
std::string shown(const AttributedText& note) {
    std::string out;
    for (const auto& run : note.runs()) out += run.link ? "[" + run.text + "](" + *run.link + ")" : run.text;
    return out;
}

}  // namespace

TEST(MeetingNoteLinks, NoteLinksGiveBackTheExactIDWhileItIsKnown) {
    for (const std::string id : {"a", "2024-03-13T09:30:00Z", "Q3 plan/review ü", "a+b&id=c#d%20e", "Ωμέγα ·"}) {
        const std::string link = Links::url(id);
        EXPECT_TRUE(link.starts_with("miravo://note?id=")) << link;
        // The prefix is 17 characters long, so only the encoded ID is searched. A bare "&" or "#"
        // there would end the value early and give back a shortened ID.
        EXPECT_EQ(link.find_first_of(" &#+", 17), std::string::npos) << link;
        EXPECT_EQ(Links::id(link, {id}), id) << link;
        EXPECT_EQ(Links::id(link, {"other"}), std::nullopt) << link;  // deleted meeting: no link
    }
    EXPECT_EQ(Links::url("a b"), "miravo://note?id=a%20b");
}

TEST(MeetingNoteLinks, ReadsOnlyNoteLinksOfEitherScheme) {
    const Links::KnownIDs known{"a", "b c"};
    // Scheme and host must match in lower case, and parameter names must match whole, so "ids" is
    // not "id". With two id parameters the first wins: "b%20c" gives "b c", although "a" is known
    // too. A broken escape such as "%zz" yields nothing.
    const std::pair<const char*, std::optional<std::string>> table[] = {
        {"miravo://note?id=a", "a"},
        {"lorvan://note?id=a", "a"},
        {"miravo://note/?x=1&id=b%20c&id=a", "b c"},
        {"miravo://note?id=b+c", std::nullopt},  // "+" is not a space in a query item
        {"https://note?id=a", std::nullopt},
        {"https://example.org/note?id=a", std::nullopt},
        {"MIRAVO://note?id=a", std::nullopt},
        {"miravo://Note?id=a", std::nullopt},
        {"miravo://time?id=a", std::nullopt},
        {"miravo://note", std::nullopt},
        {"miravo://note?id", std::nullopt},
        {"miravo://note?ids=a", std::nullopt},
        {"miravo://note?id=%zz", std::nullopt},
        {"miravo:note?id=a", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& [link, expected] : table) EXPECT_EQ(Links::id(link, known), expected) << link;
}

TEST(MeetingNoteLinks, TimeLinksCarryWholeNonNegativeSeconds) {
    // One leading plus is accepted, but a minus, a fraction, a unit or an empty value is not. The
    // twenty nines don't fit in 64 bits and must yield nothing instead of a wrapped number. Unlike
    // note links, time links are read in the miravo scheme only.
    const std::pair<const char*, std::optional<double>> table[] = {
        {"miravo://time?t=90", 90.0},
        {"miravo://time?t=+7", 7.0},
        {"miravo://time?x=&t=0", 0.0},
        {"miravo://time?t=-5", std::nullopt},
        {"miravo://time?t=1.5", std::nullopt},
        {"miravo://time?t=", std::nullopt},
        {"miravo://time?t", std::nullopt},
        {"miravo://time", std::nullopt},
        {"miravo://time?t=+-5", std::nullopt},
        {"miravo://time?t=7s", std::nullopt},
        {"miravo://time?t=99999999999999999999", std::nullopt},
        {"lorvan://time?t=5", std::nullopt},
        {"miravo://note?t=5", std::nullopt},
    };
    for (const auto& [link, expected] : table) EXPECT_EQ(Links::seconds(link), expected) << link;
    // Seconds are rounded to the nearest whole number, with the half going up here: 754.5 gives
    // 755 and 0.4 gives 0.
    EXPECT_EQ(Links::timeURL(754.5), "miravo://time?t=755");
    EXPECT_EQ(Links::timeURL(0.4), "miravo://time?t=0");
    EXPECT_EQ(Links::seconds(Links::timeURL(3723)), 3723.0);
}

TEST(MeetingNoteLinks, BracketedStampsBecomeTimeLinks) {
    // A stamp is turned into seconds, so [7:05] is 7 * 60 + 5 = 425 and [1:02:03] is 3600 + 120 +
    // 3 = 3723. One that already has a target stays as it is, which lets the function run again on
    // its own result. Three-digit minutes, one-digit seconds and four parts are not stamps.
    const std::pair<const char*, const char*> table[] = {
        {"At [7:05] we", "At [7:05](miravo://time?t=425) we"},
        {"[12:34] and [1:02:03].", "[12:34](miravo://time?t=754) and [1:02:03](miravo://time?t=3723)."},
        {"[00:07]", "[00:07](miravo://time?t=7)"},
        {"[12:34](miravo://time?t=754)", "[12:34](miravo://time?t=754)"},
        {"12:34 without brackets", "12:34 without brackets"},
        {"[123:45] [5:7] [1:2:03:04]", "[123:45] [5:7] [1:2:03:04]"},
        {"", ""},
        {"\xe8[2:34]", "\xe8[2:34](miravo://time?t=154)"},  // not UTF-8 before the stamp
    };
    for (const auto& [text, expected] : table) EXPECT_EQ(Links::linkingTimes(text), expected) << text;
}

TEST(MeetingNoteLinks, ReferencedMeetingsInOrderOfFirstLink) {
    // Meeting "a" is linked through both schemes but may be listed only once. The deleted meeting,
    // the web address with an id parameter and the time link must all be left out.
    const AttributedText note({
        {"See ", std::nullopt},
        {"old", "lorvan://note?id=a"},
        {", ", std::nullopt},
        {"again", "miravo://note?id=a"},
        {" ", std::nullopt},
        {"gone", "miravo://note?id=deleted"},
        {" ", std::nullopt},
        {"web", "https://example.org/?id=b"},
        {" ", std::nullopt},
        {"at", "miravo://time?t=5"},
        {" and ", std::nullopt},
        {"b", "miravo://note?id=b"},
    });
    EXPECT_EQ(Links::referencedIDs(note, {"a", "b"}), (std::vector<std::string>{"a", "b"}));
}

TEST(MeetingNoteLinks, TitlesLinkAsWholeWordsOnly) {
    const std::string caf = "Caf\xc3\xa9\xc2\xb7Plan";  // "Café·Plan"
    // The titles map goes from meeting ID to title, and expected is in the form that shown writes.
    struct Case {
        const char* name;
        std::map<std::string, std::string> titles;
        AttributedText note;
        std::string expected;
    };
    // Letters and digits next to a hit rule it out, but an underscore doesn't, so "_Q3_" is linked
    // and "Q34" is not. Two meetings whose titles differ only in case leave the text unlinked,
    // since neither can be preferred. A combining accent belongs to the letter before it, so
    // "Cafe" must not match the start of the accented word. Folding turns the sharp s into "ss",
    // so a title of six letters matches the seven of STRASSE, and the link must cover the length
    // found in the note.
    const Case table[] = {
        {"whole words, any case",
         {{"p", "Planning"}},
         AttributedText("Planning. (planning) Replanning Plannings PLANNING"),
         "[Planning](miravo://note?id=p). ([planning](miravo://note?id=p)) Replanning Plannings "
         "[PLANNING](miravo://note?id=p)"},
        {"non-ASCII title twice",
         {{"c", caf}},
         AttributedText(caf + " and " + caf),
         "[" + caf + "](miravo://note?id=c) and [" + caf + "](miravo://note?id=c)"},
        {"ambiguous titles", {{"p1", "Planning"}, {"p2", "planning"}}, AttributedText("Planning"), "Planning"},
        {"longest title first",
         {{"w", "Weekly planning"}, {"p", "Planning"}},
         AttributedText("Weekly planning, then Planning"),
         "[Weekly planning](miravo://note?id=w), then [Planning](miravo://note?id=p)"},
        {"existing link stays",
         {{"p", "Planning"}},
         AttributedText({{"the ", std::nullopt}, {"Planning", "https://example.org/p"}}),
         "the [Planning](https://example.org/p)"},
        {"hit ending inside a character",
         {{"c", "Cafe"}},
         AttributedText("Cafe\xcc\x81 Cafe"),
         "Cafe\xcc\x81 [Cafe](miravo://note?id=c)"},
        {"case folding that changes length",
         {{"s",
           "Stra\xc3\x9f"
           "e"}},
         AttributedText("STRASSE 1"),
         "[STRASSE](miravo://note?id=s) 1"},
        {"number neighbour",
         {{"q", "Q3"}},
         AttributedText("Q3 Q34 4Q3 _Q3_"),
         "[Q3](miravo://note?id=q) Q34 4Q3 _[Q3](miravo://note?id=q)_"},
        {"empty title", {{"e", ""}}, AttributedText("text"), "text"},
        {"id needing encoding", {{"a b", "Review"}}, AttributedText("Review"), "[Review](miravo://note?id=a%20b)"},
    };
    for (const auto& c : table) EXPECT_EQ(shown(Links::annotate(c.note, c.titles)), c.expected) << c.name;
}
