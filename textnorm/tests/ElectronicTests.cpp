// Electronic addresses: what the address and last-label flags do to letter case, with the six word sets.
#include <gtest/gtest.h>

#include "Cases.h"
#include "textnorm/src/tn/en/electronic.h"

namespace en = textnorm::tn::en;
using textnorm::testing::Case;
using textnorm::testing::expectReadings;

using textnorm::testing::none;

TEST(TnElectronic, ReadsAddresses) {
    const Case cases[] = {
        {"john.smith@example.com", "john dot smith at example dot com"},
        {"first_last99@example.de", "first underscore last nine nine at example dot DE"},
        {"mail@localhost", "mail at LOCALHOST"},
        {"info@shop.xyz", "info at shop dot XYZ"},
        {"a..b@x.com", "a dot  dot b at x dot com"},
        {"https://example.com/docs", "HTTPS colon slash slash example dot com slash docs"},
        {"HTTP://EXAMPLE.COM", "HTTP colon slash slash example dot com"},
        {"ftp:/x", "FTP colon slash x"},
        {"file:///tmp/a", "file colon slash slash slash tmp slash a"},
        {"http://example.de", "HTTP colon slash slash example dot DE"},
        {"www.example.com", "WWW dot example dot com"},
        {"www.example.com/index.html", "WWW dot example dot com slash index dot HTML"},
        {"example.com/index.html", "example dot com slash index dot HTML"},
        {"example.com/photo.jpg", "example dot com slash photo dot jpeg"},
        {"index.html", "index dot html"},
        {"example.de", "example dot DE"},
        {"example.xyz", "example dot xyz"},
        {"https.example.com", "HTTPS dot example dot com"},
        {"example.com/", "example dot com slash "},
        {"user-name2.example.com", "user dash name two dot example dot com"},
        {"192.168.0.1", "one nine two dot one six eight dot zero dot one"},
        {"999.1.1.1", "nine nine nine dot one dot one dot one"},
        {"TCP/IP", "tcp slash ip"},
        {"TCP / IP", "tcp slash ip"},
        {"a/b/c", "a slash b slash c"},
        {"a/1", none},
        {"a//b", none},
        {"and/or", none},
        {"AND/OR", none},
        {"1.2.3.4.5", none},
        {"3.14", none},
        {".example.com", none},
        {"@example.com", none},
        {"example.com.", none},
        {"a@b@c.com", none},
        {"mail@", none},
        {"http//example", none},
        {"hello world.com", none},
    };
    expectReadings(en::electronic::parse, cases);
}

// With address alone, developernvidia is split by the word list and its second part capitalised;
// with last set as well, it is capitalised whole and not split. com stays in lower case in both of
// its rows, and JPG and Www get their special readings with neither flag set.
TEST(TnElectronic, LetterCaseFollowsTheFlagsAndTheSets) {
    struct Row {
        const char* word;
        bool address, last;
        const char* spoken;
    };
    const Row rows[] = {
        {"developernvidia", true, false, "developer NVIDIA"},
        {"earlyaccess", true, false, "early access"},
        {"earlyaccessx", true, false, "earlyaccessx"},  // not covered: not split
        {"developernvidia", false, false, "developernvidia"},
        {"developernvidia", true, true, "DEVELOPERNVIDIA"},
        {"nvidia", true, false, "NVIDIA"},
        {"nvidia", false, false, "nvidia"},
        {"JPG", false, false, "jpeg"},
        {"Www", false, false, "WWW"},
        {"com", true, true, "com"},
        {"com", false, true, "com"},
        {"de", false, true, "DE"},
        {"de", false, false, "de"},
        {"de", true, false, "DE"},
        {"xyz", true, true, "XYZ"},
        {"xyz", false, true, "xyz"},
        {"Example", true, false, "example"},
    };
    // Several rows share a word (de and developernvidia three times each), so the message prints
    // both flags to tell the failing row.
    for (const Row& r : rows)
        EXPECT_EQ(en::electronic::case_word(r.word, r.address, r.last), r.spoken)
            << r.word << " address=" << r.address << " last=" << r.last;
    EXPECT_EQ(en::electronic::render_label("user-name2", true, false), "user dash name two");
    // The exclamation mark has no spoken name: d!e comes out as two letters with a blank between,
    // and the label is not refused.
    EXPECT_EQ(en::electronic::render_label("a&b+c~d!e", false, false), "a ampersand b plus c tilde d e");
    EXPECT_EQ(en::electronic::render_label("", true, true), "");
    // A path after the host does not stop a text from counting as a bare domain.
    EXPECT_TRUE(en::electronic::is_bare_domain("example.com/x"));
    EXPECT_FALSE(en::electronic::is_bare_domain("1.2.com"));
    EXPECT_FALSE(en::electronic::is_bare_domain("example.museum"));
    EXPECT_EQ(en::electronic::digit_word('1'), "one");
    // A character that is no digit gives an empty word, not an error.
    EXPECT_EQ(en::electronic::digit_word('.'), "");
}

// The counts catch an entry added to or lost from a set even when no row above uses that word.
// Whoever changes a vocabulary on purpose must change its number here too.
TEST(TnElectronic, WordSetsHoldTheirVocabulary) {
    EXPECT_EQ(en::electronic::protocol_upper().size(), 4u);
    EXPECT_EQ(en::electronic::gtld().size(), 10u);
    EXPECT_EQ(en::electronic::cctld().size(), 36u);
    EXPECT_EQ(en::electronic::brand().size(), 5u);
    EXPECT_EQ(en::electronic::ext_upper().size(), 8u);
    EXPECT_EQ(en::electronic::words().size(), 16u);
}
