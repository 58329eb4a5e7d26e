/*
 * Keeps a copy of the settings' vocabulary and derives from it the filtered rows a list view
 * shows. A change goes round in a circle: a method alters a copy of the vocabulary and writes it
 * to the settings, whose delivery replaces the model's copy and rebuilds the rows. The rows are
 * therefore never edited directly by a user action. The typed fields and the search text live only
 * here, and a new search text rebuilds the rows without touching the settings.
 */
#include "LorvanApp/ViewModels/Dictionary/DictionaryModel.h"

#include <algorithm>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanApp {

using LorvanCore::Vocabulary;

DictionaryModel::DictionaryModel(LorvanCore::AppSettings& settings, QObject* parent)
    : QAbstractListModel(parent), settings_(settings) {
    // Changes made anywhere (this page, another window, a reset) show at once.
    // The settings deliver a new value before they hold it: the model reads what was delivered.
    observer_ = settings_.vocabularyPublisher().subscribe([this](const Vocabulary& vocabulary) {
        // Must be stored before refresh(), which builds the rows from this copy and not from the
        // settings.
        vocabulary_ = vocabulary;
        refresh();
    });
}

QVariantMap DictionaryModel::labels() {
    return {{"title", QStringLiteral("Dictionary")},
            {"subtitle", QStringLiteral("Names and terms spelled your way — in dictations and in meetings.")},
            {"recording", QStringLiteral("Changes reach the meeting being recorded right now.")},
            {"addTitle", QStringLiteral("Add a word")},
            {"heardPlaceholder", QStringLiteral("Heard as, e.g. dun mere")},
            {"writtenPlaceholder", QStringLiteral("Written as, e.g. DUNMERE")},
            {"add", QStringLiteral("Add")},
            {"search", QStringLiteral("Search")},
            {"rowHeard", QStringLiteral("heard as")},
            {"rowWritten", QStringLiteral("written as")},
            {"remove", QStringLiteral("Remove")},
            {"emptyTitle", QStringLiteral("No words yet")},
            {"emptyText",
             QStringLiteral("Add the names of customers, products and colleagues that come back spelled wrong.")},
            {"example", QStringLiteral("Add DUNMERE as an example")},
            {"help", QStringLiteral("Matching ignores case and treats a space, a dot and a hyphen alike, so “dun mere” "
                                    "also catches “Dun.Mere”. Leave “Heard as” empty when only the capitalisation "
                                    "is wrong.")}};
}

int DictionaryModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is one of the rows, and those have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DictionaryModel::data(const QModelIndex& index, int role) const {
    if (role != TermRole || !index.isValid() || index.row() >= rowCount()) return {};
    const auto& t = rows_[static_cast<std::size_t>(index.row())];
    const QString heard = toQString(t.heard), written = toQString(t.written);
    // What a reader hears for each control of the row: the word it acts on with it.
    const auto quoted = [](const QString& word) { return QStringLiteral("“") + word + QStringLiteral("”"); };
    // Each field is named by the other half of the pair: for dun mere and DUNMERE the heard field
    // reads “DUNMERE” heard as, the written one “dun mere” written as.
    return QVariantMap{{"id", toQString(t.id.uuidString())},
                       {"heard", heard},
                       {"written", written},
                       {"heardName", quoted(written) + QStringLiteral(" heard as")},
                       {"writtenName", quoted(heard) + QStringLiteral(" written as")},
                       {"removeName", QStringLiteral("Remove ") + quoted(written)}};
}

QHash<int, QByteArray> DictionaryModel::roleNames() const {
    return {{TermRole, "term"}};
}

// The rows are the terms newest first, those whose heard or written form holds the trimmed query
// in any case; a plain substring test, unlike the matching of dictation.
void DictionaryModel::refresh() {
    const auto& terms = vocabulary_.terms;
    // A query of spaces and tabs alone becomes empty here and so keeps every term.
    const auto query = platform::text::lowercased(platform::text::trimmingSpacesAndTabs(query_.toStdString()));
    std::vector<Vocabulary::Term> rows;
    // New terms are appended to the vocabulary, so walking it backwards puts the newest first.
    for (auto it = terms.rbegin(); it != terms.rend(); ++it)
        if (query.empty() || platform::text::lowercased(it->heard).find(query) != std::string::npos ||
            platform::text::lowercased(it->written).find(query) != std::string::npos)
            rows.push_back(*it);
    // Only the ids and their order are compared. The form with both end iterators also compares
    // the lengths, so an added or removed row counts as a difference.
    const bool sameRows = std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                                     [](const auto& a, const auto& b) { return a.id == b.id; });
    if (sameRows) {
        // An edit in place: the rows stay, so a field being typed in keeps its focus.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!(rows[i] == rows_[i])) {
                // The row is replaced before the signal, because a view reads data() again in
                // answer to it.
                rows_[i] = rows[i];
                const auto at = index(static_cast<int>(i));
                Q_EMIT dataChanged(at, at, {TermRole});
            }
    } else {
        // rows_ may change only between these two calls, or an attached view would hold indexes
        // into rows that are gone.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Sent even when no row changed: the word count depends on the whole vocabulary, and the
    // no-match text quotes the query.
    Q_EMIT termsChanged();
}

void DictionaryModel::setHeard(const QString& text) {
    if (text == heard_) return;
    heard_ = text;
    Q_EMIT fieldsChanged();
}

void DictionaryModel::setWritten(const QString& text) {
    if (text == written_) return;
    written_ = text;
    Q_EMIT fieldsChanged();
}

void DictionaryModel::setQuery(const QString& text) {
    if (text == query_) return;
    query_ = text;
    Q_EMIT fieldsChanged();
    // The signal above covers the query itself; the rows and the no-match text follow from this
    // call.
    refresh();
}

void DictionaryModel::setRecording(bool recording) {
    if (recording == recording_) return;
    recording_ = recording;
    Q_EMIT recordingChanged();
}

void DictionaryModel::startAfresh() {
    heard_.clear();
    written_.clear();
    Q_EMIT fieldsChanged();
    // Goes through the setter so that the rows return to the full list; when the query is empty
    // already, it does nothing.
    setQuery({});
}

bool DictionaryModel::canAdd() const {
    // Only the written form is required, by the same trimming test that add() makes.
    return !platform::text::trimmingSpacesAndTabs(written_.toStdString()).empty();
}

QString DictionaryModel::wordCount() const {
    // Counts the whole vocabulary, whatever the search hides.
    const auto n = vocabulary_.terms.size();
    return n == 1 ? QStringLiteral("1 word") : QString::number(n) + QStringLiteral(" words");
}

QString DictionaryModel::noMatch() const {
    // An empty vocabulary has its own empty state, so the search is not blamed for the missing
    // rows.
    if (!rows_.empty() || vocabularyEmpty()) return {};
    return QStringLiteral("No word matches “") + query_ + QStringLiteral("”.");
}

bool DictionaryModel::add() {
    const auto written = platform::text::trimmingSpacesAndTabs(written_.toStdString());
    if (written.empty()) return false;
    auto heard = platform::text::trimmingSpacesAndTabs(heard_.toStdString());
    // A term without a heard form only mends the capitalisation: matching ignores case.
    if (heard.empty()) heard = written;
    auto vocabulary = vocabulary_;
    const auto lowerHeard = platform::text::lowercased(heard);
    const bool duplicate = std::any_of(vocabulary.terms.begin(), vocabulary.terms.end(), [&](const auto& t) {
        // The heard form is compared in any case, the written form exactly: with dun mere →
        // DUNMERE stored, Dun Mere → DUNMERE is a duplicate, but dun mere → Dunmere is a new term.
        return platform::text::lowercased(t.heard) == lowerHeard && t.written == written;
    });
    heard_.clear();
    written_.clear();
    // Cleared directly and not through setQuery(), so the rows are not rebuilt yet; the delivery
    // after write() or the refresh() below does that.
    query_.clear();
    Q_EMIT fieldsChanged();
    const QString word = QStringLiteral("“") + QString::fromStdString(written) + QStringLiteral("”");
    if (!duplicate) {
        vocabulary.terms.push_back({platform::UUID::random(), heard, written});
        // Set before write(), since the termsChanged that follows the delivery makes views read
        // it. The count includes the new term: two stored terms become “3 words.”
        announcement_ = word + QStringLiteral(" added, ") + QString::number(vocabulary.terms.size()) +
                        (vocabulary.terms.size() == 1 ? QStringLiteral(" word.") : QStringLiteral(" words."));
        write(std::move(vocabulary));
    } else {
        announcement_ = word + QStringLiteral(" is in the dictionary already.");
        // Nothing is written here, so no delivery comes; this call brings back the rows the
        // cleared search had hidden.
        refresh();
        Q_EMIT termsChanged();
    }
    return true;
}

void DictionaryModel::remove(const QString& id) {
    auto vocabulary = vocabulary_;
    const auto target = platform::UUID::parse(id.toStdString());
    // Looked up before the removal, while the term's text is still there to quote. An unknown id
    // leaves the last announcement as it was.
    if (const auto* term = find(id))
        announcement_ = QStringLiteral("“") + QString::fromStdString(term->written) + QStringLiteral("” removed.");
    // An id that does not parse matches no term, and the vocabulary is written back unchanged.
    std::erase_if(vocabulary.terms, [&](const auto& t) { return target && t.id == *target; });
    write(std::move(vocabulary));
}

void DictionaryModel::addExample() {
    auto vocabulary = vocabulary_;
    // The new random id lets the example be edited and removed like any other term.
    vocabulary.terms.push_back({platform::UUID::random(), "dun mere", "DUNMERE"});
    write(std::move(vocabulary));
}

// The pointer leads into vocabulary_ and is valid only until the next delivery replaces it, so it
// must not be kept across a write(). Null when the id does not parse or its term is gone.
const Vocabulary::Term* DictionaryModel::find(const QString& id) const {
    const auto target = platform::UUID::parse(id.toStdString());
    if (!target) return nullptr;
    const auto& terms = vocabulary_.terms;
    const auto it = std::find_if(terms.begin(), terms.end(), [&](const auto& t) { return t.id == *target; });
    return it == terms.end() ? nullptr : &*it;
}

QString DictionaryModel::heardOf(const QString& id) const {
    const auto* t = find(id);
    return t ? toQString(t->heard) : QString();
}

QString DictionaryModel::writtenOf(const QString& id) const {
    const auto* t = find(id);
    return t ? toQString(t->written) : QString();
}

void DictionaryModel::edit(const QString& id, const QString& text, bool heard) {
    const auto target = platform::UUID::parse(id.toStdString());
    if (!target) return;
    auto vocabulary = vocabulary_;
    const auto it =
        std::find_if(vocabulary.terms.begin(), vocabulary.terms.end(), [&](const auto& t) { return t.id == *target; });
    if (it == vocabulary.terms.end()) return;
    (heard ? it->heard : it->written) = text.toStdString();
    // Unlike add(), the text is neither trimmed nor checked for duplicates, so a half-typed or
    // empty field is stored as it stands. The ids stay the same, so refresh() updates just that
    // row, unless the new text changes whether it matches the search.
    write(std::move(vocabulary));
}

void DictionaryModel::editHeard(const QString& id, const QString& text) {
    edit(id, text, true);
}

void DictionaryModel::editWritten(const QString& id, const QString& text) {
    edit(id, text, false);
}

// Leaves vocabulary_ alone; the observer set up in the constructor replaces it.
void DictionaryModel::write(Vocabulary vocabulary) {
    // The settings announce the new value to every observer, this model among them.
    settings_.setVocabulary(std::move(vocabulary));
}

}  // namespace LorvanApp
