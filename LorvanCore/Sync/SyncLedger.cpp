/*
 * Turns a ledger into JSON text and back, and moves that text to and from disk. Saving runs from
 * save through document, which lays out braces and indentation by hand and hands the variable
 * strings to StringWriter. Loading runs from load through parse, where the SAX parser calls
 * LedgerReader token by token. The reader keeps a stack of open containers, asks slot() what the
 * next value means, and fills one pending record and one pending object that move into the ledger
 * as their braces close. The key names in document and slot() must stay in step.
 */
#include "LorvanCore/Sync/SyncLedger.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanCore {

namespace {

using nlohmann::json;

// Strings are written by the library's own writer, so the document is byte for byte what its dump(2)
// writes and text that is not UTF-8 throws as it does there. One writer and one value serve the whole
// document: a value and a dump for every string made the save twice as slow. Nearly every string (ids,
// tags, names, dates) is printable ASCII, which the writer copies unchanged, so those skip its byte-by-byte
// pass and keep the save within a plain parse and dump.
class StringWriter {
public:
    // Both out_ and writer_ append to the caller's string, which must outlive this object.
    explicit StringWriter(std::string& out)
        : out_(out), writer_(nlohmann::detail::output_adapter<char>(out), ' ') {}
    void operator()(std::string_view text) {
        // Bytes from 0x80 up fail the test whether char is signed (negative, below 0x20) or
        // unsigned (above 0x7F). Empty text passes and is written as two quotes.
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        });
        if (plain) {
            out_ += '"';
            out_ += text;
            out_ += '"';
            return;
        }
        // get_ref throws unless value_ holds a string, hence its initial value; assign then reuses
        // that string's buffer.
        value_.get_ref<std::string&>().assign(text);
        writer_.dump(value_, false, false, 0);
    }

private:
    std::string& out_;
    json value_ = "";
    nlohmann::detail::serializer<json> writer_;
};

// Reads the document into the typed records as the parser goes, without a generic tree in between: the
// load is the larger part of a pass's ledger work, and the tree cost as much again as the parse. Keys the
// ledger does not know are passed over; a missing or mistyped one fails the whole document.
class LedgerReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Moves the result out, so the reader is spent afterwards.
    std::optional<SyncLedger> ledger() && {
        if (!finished_) return std::nullopt;
        return std::move(ledger_);
    }

    // Tolerated only where the value is ignored: "lastError": null fails the document, while null
    // under an unknown key passes.
    bool null() { return other(); }
    bool boolean(bool) { return other(); }
    bool number_integer(number_integer_t value) { return integer(value); }
    // The parser reports non-negative integers here and negative ones to number_integer, so an
    // ordinary size arrives this way.
    bool number_unsigned(number_unsigned_t value) {
        return integer(static_cast<std::int64_t>(value));  // as the generic reading of an integer does
    }
    bool number_float(number_float_t, const string_t&) { return other(); }
    bool binary(binary_t&) { return other(); }

    // The parser lends its string buffer by mutable reference, so the text can be moved out. A
    // string where a number or container belongs, such as "size": "12", returns false and stops
    // the parse.
    bool string(string_t& value) {
        switch (slot()) {
            case Slot::target:
                ledger_.target = std::move(value);
                return seen(hasTarget);
            case Slot::lastError:
                // Sets no seen bit, because a record without an error is complete.
                record_.lastError = std::move(value);
                return true;
            case Slot::etag:
                object_.etag = std::move(value);
                return seen(hasEtag);
            case Slot::source:
                object_.source = std::move(value);
                return seen(hasSource);
            case Slot::uploadedAt:
                object_.uploadedAt = parseInternetDate(value);  // throws on a damaged date
                return seen(hasUploadedAt);
            case Slot::removedName:
                record_.removedLocally.push_back(std::move(value));
                return true;
            case Slot::unknown:
                return true;
            default:
                return false;
        }
    }

    bool start_object(std::size_t) {
        switch (slot()) {
            case Slot::root:
                return enter(Frame::root);
            case Slot::meetings:
                // seen() marks the frame on top of the stack, so it must run before enter() pushes
                // the child.
                return seen(hasMeetings) && enter(Frame::meetings);
            case Slot::record:
                // A moved-from optional still counts as engaged, so without this reset a record
                // lacking lastError would inherit an empty one from the record before it.
                record_ = {};
                return enter(Frame::record);
            case Slot::objects:
                return seen(hasObjects) && enter(Frame::objects);
            case Slot::object:
                object_ = {};
                return enter(Frame::object);
            case Slot::unknown:
                return enter(Frame::skipped);
            default:
                return false;
        }
    }
    // The key stays on its frame while the child value is read, which lets end_object find the
    // meeting id or object name again.
    bool key(string_t& name) {
        frames_.back().key = std::move(name);
        return true;
    }
    bool end_object() {
        // Popped first, so that frames_.back() below is the parent, whose key names the finished
        // value.
        const Frame done = std::move(frames_.back());
        frames_.pop_back();
        switch (done.kind) {
            case Frame::root:
                finished_ = done.seen == (hasTarget | hasMeetings);
                return finished_;
            case Frame::record:
                if (done.seen != (hasObjects | hasRemovedLocally)) return false;
                // A repeated meeting id replaces the earlier record.
                ledger_.meetings.insert_or_assign(frames_.back().key, std::move(record_));
                return true;
            case Frame::object:
                if (done.seen != (hasEtag | hasSize | hasSource | hasUploadedAt)) return false;
                record_.objects.insert_or_assign(frames_.back().key, std::move(object_));
                return true;
            // Meetings, objects and skipped containers have no required keys and may be empty.
            default:
                return true;
        }
    }

    bool start_array(std::size_t) {
        switch (slot()) {
            case Slot::removedLocally:
                return seen(hasRemovedLocally) && enter(Frame::removedLocally);
            case Slot::unknown:
                return enter(Frame::skipped);
            default:
                return false;
        }
    }
    // Nothing to check here: the parent was marked when the array opened, so an empty list is
    // valid.
    bool end_array() {
        frames_.pop_back();
        return true;
    }

    // Returning false makes sax_parse report failure instead of throwing on malformed text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // The meaning of a single value, whereas Frame::Kind names the container around it.
    enum class Slot {
        root,
        target,
        meetings,
        record,
        objects,
        object,
        etag,
        size,
        source,
        uploadedAt,
        removedLocally,
        removedName,
        lastError,
        unknown,
        invalid
    };
    // One bit for each required key, collected in Frame::seen. A record is complete at 4 | 8 = 12,
    // an object at 16 + 32 + 64 + 128 = 240.
    enum Seen : unsigned {
        hasTarget = 1,
        hasMeetings = 2,
        hasObjects = 4,
        hasRemovedLocally = 8,
        hasEtag = 16,
        hasSize = 32,
        hasSource = 64,
        hasUploadedAt = 128,
    };
    // One open object or array, with the key last read in it and the required keys met so far.
    struct Frame {
        enum Kind { root, meetings, record, objects, object, removedLocally, skipped } kind;
        std::string key;
        unsigned seen = 0;
    };

    // What the value about to be read is, from where the reader stands.
    Slot slot() const {
        // One root value is accepted; once it has closed, a further one is invalid.
        if (frames_.empty()) return finished_ ? Slot::invalid : Slot::root;
        const Frame& frame = frames_.back();
        const std::string& key = frame.key;
        switch (frame.kind) {
            case Frame::root:
                return key == "target" ? Slot::target : key == "meetings" ? Slot::meetings : Slot::unknown;
            case Frame::meetings:
                return Slot::record;
            case Frame::record:
                return key == "objects"          ? Slot::objects
                       : key == "removedLocally" ? Slot::removedLocally
                       : key == "lastError"      ? Slot::lastError
                                                 : Slot::unknown;
            case Frame::objects:
                return Slot::object;
            case Frame::object:
                return key == "etag"         ? Slot::etag
                       : key == "size"       ? Slot::size
                       : key == "source"     ? Slot::source
                       : key == "uploadedAt" ? Slot::uploadedAt
                                             : Slot::unknown;
            case Frame::removedLocally:
                return Slot::removedName;
            // Everything below an unknown key is unknown too, so nested containers push and pop
            // their own skipped frames at any depth.
            case Frame::skipped:
                return Slot::unknown;
        }
        return Slot::invalid;
    }
    bool seen(unsigned what) {
        frames_.back().seen |= what;
        return true;
    }
    bool enter(Frame::Kind kind) {
        frames_.push_back({kind, {}, 0});
        return true;
    }
    bool integer(std::int64_t value) {
        const Slot where = slot();
        if (where == Slot::size) {
            object_.size = value;
            return seen(hasSize);
        }
        return where == Slot::unknown;
    }
    bool other() { return slot() == Slot::unknown; }

    SyncLedger ledger_;
    // One pending record and one pending object are enough, since neither kind nests within
    // itself.
    MeetingSyncRecord record_;
    UploadedObject object_;
    std::vector<Frame> frames_;
    bool finished_ = false;
};

}  // namespace

// Keys are written in alphabetical order because nlohmann's default object is a sorted map; a new
// key has to go in its sorted place to keep the output equal to dump(2).
std::string SyncLedger::document() const {
    std::string out;
    // Only a capacity estimate: three meetings reserve 64 + 3 * 1024 = 3136 bytes, and longer text
    // still grows the string.
    out.reserve(64 + meetings.size() * 1024);
    StringWriter writeString(out);
    out += "{\n  \"meetings\": {";
    bool firstMeeting = true;
    for (const auto& [id, record] : meetings) {
        out += firstMeeting ? "\n    " : ",\n    ";
        firstMeeting = false;
        writeString(id);
        out += ": {\n";
        // Left out when there is no error, as the reader refuses null for this key.
        if (record.lastError) {
            out += "      \"lastError\": ";
            writeString(*record.lastError);
            out += ",\n";
        }
        out += "      \"objects\": {";
        bool firstObject = true;
        for (const auto& [name, object] : record.objects) {
            out += firstObject ? "\n        " : ",\n        ";
            firstObject = false;
            writeString(name);
            out += ": {\n          \"etag\": ";
            writeString(object.etag);
            out += ",\n          \"size\": ";
            out += std::to_string(object.size);
            out += ",\n          \"source\": ";
            writeString(object.source);
            out += ",\n          \"uploadedAt\": ";
            // Fractions of a second are dropped towards the earlier second, so 12.9 s is stored as
            // 12 s and a reloaded ledger may not compare equal to the one saved.
            writeString(formatInternetDate(std::chrono::floor<std::chrono::seconds>(object.uploadedAt)));
            out += "\n        }";
        }
        // An empty map closes on the same line as "{}", as dump(2) prints it; the array and the
        // meetings map follow the same rule.
        out += firstObject ? "}" : "\n      }";
        out += ",\n      \"removedLocally\": [";
        bool firstName = true;
        for (const auto& name : record.removedLocally) {
            out += firstName ? "\n        " : ",\n        ";
            firstName = false;
            writeString(name);
        }
        out += firstName ? "]" : "\n      ]";
        out += "\n    }";
    }
    out += firstMeeting ? "}" : "\n  }";
    out += ",\n  \"target\": ";
    writeString(target);
    out += "\n}";
    return out;
}

// Failure arrives in two ways, a false result from bad syntax or a refusing callback, and an
// exception such as a damaged date; both become nullopt, never a partial ledger.
std::optional<SyncLedger> SyncLedger::parse(std::string_view document) {
    LedgerReader reader;
    try {
        if (!json::sax_parse(document, &reader)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::move(reader).ledger();
}

// Without readable contents, a valid document and an equal target, the result is an empty ledger
// for the requested target, so a later save to this path replaces what was there.
SyncLedger SyncLedger::load(const std::filesystem::path& url, const std::string& target) {
    if (const auto bytes = platform::readFileContents(url)) {
        if (auto ledger = parse(*bytes); ledger && ledger->target == target) return *std::move(ledger);
    }
    return SyncLedger{target, {}};
}

void SyncLedger::save(const std::filesystem::path& url) const {
    // A folder that already exists sets no error.
    std::error_code error;
    std::filesystem::create_directories(url.parent_path(), error);
    if (error) throw platform::PlatformError::fromErrno(error.value(), "create " + url.parent_path().string(), true);
    // The whole text is built before the write starts, so a string that is not UTF-8 throws while
    // the existing file is still untouched.
    platform::writeFileAtomically(url, document());
}

}  // namespace LorvanCore
