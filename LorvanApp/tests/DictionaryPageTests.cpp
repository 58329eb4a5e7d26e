#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "LorvanApp/ViewModels/Dictionary/DictionaryModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using LorvanCore::Vocabulary;

class DictionaryTest : public ::testing::Test {
protected:
    // The rows as "heard→written", newest first.
    QStringList rows() const {
        QStringList list;
        for (int i = 0; i < model.rowCount(); ++i) {
            const auto t = model.data(model.index(i), DictionaryModel::TermRole).toMap();
            list.append(t["heard"].toString() + "→" + t["written"].toString());
        }
        return list;
    }
    QString idAt(int row) const {
        return model.data(model.index(row), DictionaryModel::TermRole).toMap()["id"].toString();
    }
    bool add(const QString& heard, const QString& written) {
        model.setHeard(heard);
        model.setWritten(written);
        return model.add();
    }
    // What a second reader of the same store finds: every change is stored at once.
    std::vector<std::pair<std::string, std::string>> stored() {
        store.synchronize();
        platform::UserDefaults again(platform::UserDefaults::standardDomain, scratch.path());
        LorvanCore::AppSettings reread(again, false);
        std::vector<std::pair<std::string, std::string>> terms;
        for (const auto& t : reread.vocabulary().terms) terms.emplace_back(t.heard, t.written);
        return terms;
    }

    platform::testing::ScratchFolder scratch{"dictionary"};
    platform::UserDefaults store{platform::UserDefaults::standardDomain, scratch.path()};
    LorvanCore::AppSettings settings{store, false};
    DictionaryModel model{settings};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
};

TEST_F(DictionaryTest, AddingTrimsFillsTheHeardFormAndDropsExactDuplicates) {
    struct Case {
        const char* heard;
        const char* written;
        bool cleared;
        QStringList rows;
    };
    const Case cases[] = {
        {"  dun mere ", "\tDUNMERE  ", true, {"dun mere→DUNMERE"}},
        {"x", "   ", false, {"dun mere→DUNMERE"}},            // a blank written form adds nothing
        {"Dun Mere", "DUNMERE", true, {"dun mere→DUNMERE"}},  // heard form in another case: a duplicate
        {"dun mere", "Dunmere", true, {"dun mere→Dunmere", "dun mere→DUNMERE"}},  // written form differs
        {"", " Kroon ", true, {"Kroon→Kroon", "dun mere→Dunmere", "dun mere→DUNMERE"}},
    };
    for (const auto& c : cases) {
        model.setQuery("mere");
        model.setHeard(c.heard);
        model.setWritten(c.written);
        EXPECT_EQ(model.canAdd(), c.cleared);
        EXPECT_EQ(model.add(), c.cleared) << c.heard << c.written;
        if (c.cleared) {
            EXPECT_EQ(model.heard(), "");
            EXPECT_EQ(model.written(), "");
            EXPECT_EQ(model.query(), "");
        } else {
            EXPECT_EQ(model.written(), c.written);  // the fields keep their text
        }
        if (!c.cleared) model.setQuery("");
        EXPECT_EQ(rows(), c.rows) << c.heard << c.written;
    }
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(model.wordCount(), "3 words");
}

// What an add or a removal did is told to a screen reader: the field the user typed in stays in front, so
// nothing on screen would be read. A row's controls name the word they act on.
TEST_F(DictionaryTest, AReaderIsToldAddsAndRemovalsAndWhichWordARowIs) {
    model.setHeard("dun mere");
    model.setWritten("DUNMERE");
    ASSERT_TRUE(model.add());
    EXPECT_EQ(model.announcement(), "“DUNMERE” added, 1 word.");
    QSignalSpy told(&model, &DictionaryModel::termsChanged);
    model.setWritten("DUNMERE");
    model.setHeard("Dun Mere");
    ASSERT_TRUE(model.add());
    EXPECT_EQ(model.announcement(), "“DUNMERE” is in the dictionary already.");
    EXPECT_GE(told.count(), 1) << "the duplicate was not told";
    // Each of the row's controls names the word it acts on.
    const auto term = model.data(model.index(0), DictionaryModel::TermRole).toMap();
    EXPECT_EQ(term["heardName"].toString(), "“DUNMERE” heard as");
    EXPECT_EQ(term["writtenName"].toString(), "“dun mere” written as");
    EXPECT_EQ(term["removeName"].toString(), "Remove “DUNMERE”");
    model.remove(term["id"].toString());
    EXPECT_EQ(model.announcement(), "“DUNMERE” removed.");
}

TEST_F(DictionaryTest, SearchFromSevenTermsAndTheFilter) {
    EXPECT_TRUE(model.vocabularyEmpty());
    model.addExample();
    EXPECT_EQ(rows(), (QStringList{"dun mere→DUNMERE"}));
    EXPECT_EQ(model.wordCount(), "1 word");
    EXPECT_EQ(model.heard(), "");
    for (const char* w : {"Ana Sol", "dun-mere", "Northwind", "Kroon"}) add(w, w);
    EXPECT_FALSE(model.showsSearch());
    add("tove", "Tove");
    EXPECT_FALSE(model.showsSearch());  // six
    add("merete", "Merete");
    EXPECT_TRUE(model.showsSearch());  // seven

    const std::pair<const char*, QStringList> queries[] = {
        {"  MERE ", {"merete→Merete", "dun-mere→dun-mere", "dun mere→DUNMERE"}},
        {"dun-mere", {"dun-mere→dun-mere"}},  // a plain substring: the hyphen is not a space here
        {"",
         {"merete→Merete", "tove→Tove", "Kroon→Kroon", "Northwind→Northwind", "dun-mere→dun-mere", "Ana Sol→Ana Sol",
          "dun mere→DUNMERE"}},
    };
    for (const auto& [query, expected] : queries) {
        model.setQuery(query);
        EXPECT_EQ(rows(), expected) << query;
        EXPECT_EQ(model.noMatch(), "");
    }
    model.setQuery(" zz");
    EXPECT_EQ(rows(), QStringList{});
    EXPECT_EQ(model.noMatch(), "No word matches “ zz”.");
    EXPECT_EQ(model.wordCount(), "7 words");
    EXPECT_FALSE(model.vocabularyEmpty());
}

TEST_F(DictionaryTest, RowsEditAndRemoveTheirTermByIdAndAreStoredAtOnce) {
    add("dun mere", "DUNMERE");
    add("tove", "Tove");
    const auto tove = idAt(0);
    const auto dun = idAt(1);

    // An edit in place keeps the rows (a field being typed in keeps its focus) and is stored as typed.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.editHeard(dun, "");
    model.editWritten(dun, "DUNMERE ");
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.heardOf(dun), "");  // an emptied heard form stays empty
    EXPECT_EQ(stored()[0], (std::pair<std::string, std::string>{"", "DUNMERE "}));
    EXPECT_EQ(settings.vocabulary().apply("tove and dun mere"), "Tove and dun mere");  // matching ignores it

    // A row whose term is gone reads empty and ignores writes.
    model.remove(dun);
    EXPECT_EQ(rows(), (QStringList{"tove→Tove"}));
    EXPECT_EQ(model.writtenOf(dun), "");
    model.editWritten(dun, "again");
    EXPECT_EQ(settings.vocabulary().terms.size(), 1u);

    // A change from elsewhere shows; removing the last term brings the empty state back.
    auto vocabulary = settings.vocabulary();
    vocabulary.terms.push_back({platform::UUID::random(), "ana", "Ana"});
    settings.setVocabulary(vocabulary);
    EXPECT_EQ(rows(), (QStringList{"ana→Ana", "tove→Tove"}));
    model.remove(idAt(0));
    model.remove(tove);
    EXPECT_TRUE(model.vocabularyEmpty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(DictionaryTest, StartsAfreshAndFollowsTheRecording) {
    model.setHeard("dun");
    model.setQuery("x");
    model.startAfresh();
    EXPECT_EQ(model.heard(), "");
    EXPECT_EQ(model.query(), "");
    QSignalSpy recording(&model, &DictionaryModel::recordingChanged);
    model.setRecording(true);
    EXPECT_TRUE(model.recording());
    EXPECT_EQ(recording.count(), 1);
}

}  // namespace
}  // namespace LorvanApp
