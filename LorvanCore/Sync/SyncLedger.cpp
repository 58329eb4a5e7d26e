#include "LorvanCore/Sync/SyncLedger.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanCore {

namespace {

using nlohmann::json;

const json& required(const json& object, const char* key, json::value_t type) {
    const auto found = object.find(key);
    if (found == object.end()) throw std::invalid_argument(std::string("missing ") + key);
    const bool integerWanted = type == json::value_t::number_integer;
    if (integerWanted ? !found->is_number_integer() : found->type() != type)
        throw std::invalid_argument(std::string("wrong type of ") + key);
    return *found;
}

// Strings are written by the library's own writer, so the document is byte for byte what its dump(2)
// writes and text that is not UTF-8 throws as it does there. One writer and one value serve the whole
// document: a value and a dump for every string made the save twice as slow. Nearly every string (ids,
// tags, names, dates) is printable ASCII, which the writer copies unchanged, so those skip its byte-by-byte
// pass and keep the save within a plain parse and dump.
class StringWriter {
public:
    explicit StringWriter(std::string& out)
        : out_(out), writer_(nlohmann::detail::output_adapter<char>(out), ' ') {}
    void operator()(std::string_view text) {
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        });
        if (plain) {
            out_ += '"';
            out_ += text;
            out_ += '"';
            return;
        }
        value_.get_ref<std::string&>().assign(text);
        writer_.dump(value_, false, false, 0);
    }

private:
    std::string& out_;
    json value_ = "";
    nlohmann::detail::serializer<json> writer_;
};

}  // namespace

std::string SyncLedger::document() const {
    std::string out;
    out.reserve(64 + meetings.size() * 1024);
    StringWriter writeString(out);
    out += "{\n  \"meetings\": {";
    bool firstMeeting = true;
    for (const auto& [id, record] : meetings) {
        out += firstMeeting ? "\n    " : ",\n    ";
        firstMeeting = false;
        writeString(id);
        out += ": {\n";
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
            writeString(formatInternetDate(std::chrono::floor<std::chrono::seconds>(object.uploadedAt)));
            out += "\n        }";
        }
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

std::optional<SyncLedger> SyncLedger::parse(std::string_view document) {
    try {
        const json root = json::parse(document);
        if (!root.is_object()) return std::nullopt;
        SyncLedger ledger;
        ledger.target = required(root, "target", json::value_t::string).get<std::string>();
        for (const auto& [id, recordJSON] : required(root, "meetings", json::value_t::object).items()) {
            if (!recordJSON.is_object()) return std::nullopt;
            MeetingSyncRecord record;
            for (const auto& [name, objectJSON] : required(recordJSON, "objects", json::value_t::object).items()) {
                if (!objectJSON.is_object()) return std::nullopt;
                UploadedObject object;
                object.etag = required(objectJSON, "etag", json::value_t::string).get<std::string>();
                object.size = required(objectJSON, "size", json::value_t::number_integer).get<std::int64_t>();
                object.source = required(objectJSON, "source", json::value_t::string).get<std::string>();
                object.uploadedAt =
                    parseInternetDate(required(objectJSON, "uploadedAt", json::value_t::string).get<std::string>());
                record.objects.emplace(name, std::move(object));
            }
            for (const auto& name : required(recordJSON, "removedLocally", json::value_t::array)) {
                if (!name.is_string()) return std::nullopt;
                record.removedLocally.push_back(name.get<std::string>());
            }
            if (const auto error = recordJSON.find("lastError"); error != recordJSON.end()) {
                if (!error->is_string()) return std::nullopt;
                record.lastError = error->get<std::string>();
            }
            ledger.meetings.emplace(id, std::move(record));
        }
        return ledger;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SyncLedger SyncLedger::load(const std::filesystem::path& url, const std::string& target) {
    if (const auto bytes = platform::readFileContents(url)) {
        if (auto ledger = parse(*bytes); ledger && ledger->target == target) return *std::move(ledger);
    }
    return SyncLedger{target, {}};
}

void SyncLedger::save(const std::filesystem::path& url) const {
    std::error_code error;
    std::filesystem::create_directories(url.parent_path(), error);
    if (error) throw platform::PlatformError::fromErrno(error.value(), "create " + url.parent_path().string(), true);
    platform::writeFileAtomically(url, document());
}

}  // namespace LorvanCore
