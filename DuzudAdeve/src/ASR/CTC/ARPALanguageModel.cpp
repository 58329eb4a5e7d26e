/*
 * Loads a word unigram and bigram model from an ARPA text file and scores words with it. The
 * reader hands over one line at a time, load() files each entry under the section header last
 * seen, and score() looks up the resulting tables, backing off from bigram to unigram. Malformed
 * lines are logged and skipped, so a load can succeed with entries left out.
 */
#include "DuzudAdeve/ASR/CTC/ARPALanguageModel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

const AppLogger& arpaLog() {
    static const AppLogger instance("ARPALanguageModel");
    return instance;
}

// One line at a time from a file read in fixed chunks, so memory holds a chunk and the part of a line
// not yet complete, never the whole file.
class ARPALineReader {
public:
    struct Line {
        std::string text;
        bool validUTF8 = true;
    };

    explicit ARPALineReader(const std::filesystem::path& path) {
        // A signal can interrupt open() before it finishes, hence the retry on EINTR.
        do fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
    }
    ~ARPALineReader() {
        if (fd_ >= 0) ::close(fd_);  // a failed close of a file only read loses nothing
    }
    ARPALineReader(const ARPALineReader&) = delete;
    ARPALineReader& operator=(const ARPALineReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Returns the next line without its line feed, reading more chunks until one is complete. A
    // last line with no line feed is still delivered, and nullopt comes after that. Blank lines
    // come back as empty text, not as the end.
    std::optional<Line> readLine() {
        for (;;) {
            const auto feed = buffer_.find('\n', scanned_);
            if (feed != std::string::npos) {
                // finish() copies the bytes, which must happen before erase() shifts the buffer
                // under the view.
                Line line = finish(std::string_view(buffer_).substr(0, feed));
                buffer_.erase(0, feed + 1);
                scanned_ = 0;
                return line;
            }
            // The next search starts at the newly read bytes, so a line spanning many chunks is
            // not scanned again from its beginning.
            scanned_ = buffer_.size();
            if (eof_) {
                if (buffer_.empty()) return std::nullopt;
                Line line = finish(buffer_);
                buffer_.clear();
                scanned_ = 0;
                return line;
            }
            const std::size_t before = buffer_.size();
            buffer_.resize(before + chunkSize);
            ssize_t got;
            do got = ::read(fd_, buffer_.data() + before, chunkSize);
            while (got < 0 && errno == EINTR);
            // read() may deliver less than a chunk; the unused tail is cut off, or its zero bytes
            // would become part of the line.
            buffer_.resize(before + static_cast<std::size_t>(got > 0 ? got : 0));
            if (got <= 0) eof_ = true;
        }
    }

private:
    static Line finish(std::string_view bytes) {
        if (!platform::text::isValidUTF8(bytes)) return Line{std::string(bytes), false};
        return Line{platform::text::trimmed(bytes), true};
    }

    static constexpr std::size_t chunkSize = 65536;
    int fd_ = -1;
    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of the buffer already known to hold no line feed
    bool eof_ = false;
};

// Printable ASCII as it stands, every other byte as \xNN, so a log line never carries broken text.
std::string escapedBytes(std::string_view bytes) {
    std::string out;
    // Unsigned, so that a byte such as 0xE9 prints as \xE9 and is not sign-extended.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Gives at least one field, even for an empty line, so the caller may read fields[0] unchecked.
// Empty fields are kept: "a", two tabs and "b" make three. The views point into the line, which
// must outlive them.
std::vector<std::string_view> tabFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// A back-off weight that is absent or unreadable counts as 0, which adds nothing to a score.
float optionalWeight(const std::vector<std::string_view>& fields, std::size_t index) {
    if (index >= fields.size()) return 0;
    return TextValue::parseFloat(fields[index]).value_or(0.0f);
}

}  // namespace

ARPALanguageModel ARPALanguageModel::load(const std::filesystem::path& path) {
    ARPALineReader reader(path);
    if (!reader.isOpen()) throw ARPAError::cannotOpen(path.string());

    ARPALanguageModel model;
    std::string section;
    while (auto line = reader.readLine()) {
        if (!line->validUTF8) {
            // Stopping here would load half a model as if it were whole.
            arpaLog().warning("Skipping malformed ARPA line: " + escapedBytes(line->text));
            continue;
        }
        const std::string_view text = line->text;
        if (text.empty() || text.starts_with("\\data\\")) continue;
        // Has to come before the general backslash test, which would take the end mark for a
        // section name.
        if (text == "\\end\\") break;
        if (text.front() == '\\') {
            section = text;
            continue;
        }
        if (text.starts_with("ngram ")) continue;

        const auto fields = tabFields(text);
        const auto probability = TextValue::parseFloat(fields[0]);
        if (!probability) {
            arpaLog().warning("Skipping malformed ARPA line: " + line->text);
            continue;
        }
        // ARPA files hold base-10 logarithms; probabilities and back-off weights are scaled by the
        // same factor, so score() can add them.
        const float logProb = *probability * log10ToNat;
        // Entries of other sections, such as longer n-grams, match neither branch and are dropped.
        // A repeated unigram or bigram replaces the earlier one.
        if (section == "\\1-grams:" && fields.size() >= 2) {
            model.unigrams[std::string(fields[1])] = Entry{logProb, optionalWeight(fields, 2) * log10ToNat};
        } else if (section == "\\2-grams:" && fields.size() >= 2) {
            // Common writers put a space between the words of an n-gram and tabs around them; the
            // all-tab layout keeps the words in fields of their own.
            std::string_view first = fields[1];
            std::string_view second;
            std::size_t weightField = 2;
            const auto space = first.find(' ');
            // With tabs between the fields, "-0.5", "the cat", "-0.2" has one space in field 1, so
            // the weight is field 2. In "-0.5", "the", "cat", "-0.2" the weight moves to field 3.
            if (space != std::string_view::npos && first.find(' ', space + 1) == std::string_view::npos) {
                second = first.substr(space + 1);
                first = first.substr(0, space);
            } else if (fields.size() >= 3) {
                second = fields[2];
                weightField = 3;
            } else {
                continue;
            }
            model.bigrams[std::string(first)][std::string(second)] =
                Entry{logProb, optionalWeight(fields, weightField) * log10ToNat};
        }
    }
    return model;
}

float ARPALanguageModel::score(const std::string& word, const std::optional<std::string>& prev) const {
    return score(word, prev ? &*prev : nullptr);
}

// A known bigram gives its own value. Otherwise the back-off weight of prev is added to the
// unigram of word: with -0.5 for "the" and -2.0 for "cat", an unlisted "the cat" scores -2.5. An
// unknown prev adds 0, and an unknown word uses unkLogProb.
float ARPALanguageModel::score(const std::string& word, const std::string* prev) const {
    float backoff = 0;
    if (prev) {
        if (const auto row = bigrams.find(*prev); row != bigrams.end()) {
            if (const auto found = row->second.find(word); found != row->second.end()) return found->second.logProb;
        }
        if (const auto found = unigrams.find(*prev); found != unigrams.end()) backoff = found->second.backoff;
    }
    const auto found = unigrams.find(word);
    return backoff + (found != unigrams.end() ? found->second.logProb : unkLogProb);
}

}  // namespace DuzudAdeve
