/*
 * Builds the list of speech models from three sources: a fixed catalogue, ".bin" files in a
 * folder, and pasted links. whisper() fills the stock entries, and the one verbatim model starts
 * from it and then has its links replaced. Entries from files and links are marked custom and
 * derive their display name, language flag and verbatim support from the file name. The catalogue
 * is built once and shared; available() and verbatimSupport() both read it, so building it must
 * not call either of them.
 */
#include "LorvanCore/Models/ModelCatalog.h"

#include <algorithm>
#include <system_error>

#include "LorvanCore/Models/ModelHubAddress.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFields.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace LorvanCore {

namespace {

// path must come without a leading slash, since one is added here.
std::string hub(std::string_view path) {
    return std::string(ModelHubAddress::base) + "/" + std::string(path);
}

std::string whisperRepo() {
    return std::string(ModelHubAddress::whisperOwner) + "/whisper.cpp";
}

// The search resumes at the cut, where the following text has moved up. what must not be empty: an
// empty match erases nothing and the loop would never end.
std::string removingAll(std::string text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
    return text;
}

// Turns "ggml-small.en.bin" into "small.en"; a name with neither piece comes back unchanged.
std::string displayNameOfFile(const std::string& fileName) {
    return removingAll(removingAll(fileName, "ggml-"), ".bin");
}

// Both dots are part of the match: "ggml-base.en.bin" counts, while the "en" inside
// "ggml-open.bin" does not.
bool isEnglishOnly(const std::string& fileName) {
    return fileName.find(".en.") != std::string::npos;
}

// No entry carries a seconds figure: the catalogue's were timed on another maker's processor, and a badge
// reading "0.9s / 8s speech" would promise that here. Its strengths and weaknesses say how the models
// compare instead.
SpeechModel whisper(std::string fileName, std::string displayName, std::int64_t bytes, bool multilingual,
                    std::string note, std::vector<std::string> strengths, std::vector<std::string> weaknesses) {
    SpeechModel m;
    // The link must be built before fileName is moved into the entry, as a moved-from string has
    // no dependable content.
    m.downloadURL = hub(whisperRepo() + "/resolve/main/" + fileName);
    m.infoURL = hub(whisperRepo());
    m.fileName = std::move(fileName);
    m.displayName = std::move(displayName);
    m.approximateBytes = bytes;
    m.isMultilingual = multilingual;
    m.note = std::move(note);
    for (auto& s : strengths) m.strengths.push_back(platform::PlatformWording::apply(s));
    for (auto& w : weaknesses) m.weaknesses.push_back(platform::PlatformWording::apply(w));
    return m;
}

}  // namespace

void to_json(nlohmann::json& j, const SpeechModel& m) {
    j = nlohmann::json{{"fileName", m.fileName},
                       {"displayName", m.displayName},
                       {"approximateBytes", m.approximateBytes},
                       {"isMultilingual", m.isMultilingual},
                       {"note", m.note},
                       {"strengths", m.strengths},
                       {"weaknesses", m.weaknesses},
                       {"isCustom", m.isCustom},
                       {"verbatim", VerbatimSupports::rawValue(m.verbatim)}};
    platform::setOptional(j, "downloadURL", m.downloadURL);
    platform::setOptional(j, "secondsPerEightSeconds", m.secondsPerEightSeconds);
    platform::setOptional(j, "infoURL", m.infoURL);
}

// Reads field by field into m, so a failure part way leaves the earlier fields already changed. A
// missing required key throws from at().
void from_json(const nlohmann::json& j, SpeechModel& m) {
    m.fileName = j.at("fileName").get<std::string>();
    m.displayName = j.at("displayName").get<std::string>();
    m.approximateBytes = platform::json::integer(j, "approximateBytes");
    m.isMultilingual = j.at("isMultilingual").get<bool>();
    platform::getOptional(j, "downloadURL", m.downloadURL);
    m.note = j.at("note").get<std::string>();
    m.strengths = j.at("strengths").get<std::vector<std::string>>();
    m.weaknesses = j.at("weaknesses").get<std::vector<std::string>>();
    platform::getOptional(j, "secondsPerEightSeconds", m.secondsPerEightSeconds);
    platform::getOptional(j, "infoURL", m.infoURL);
    m.isCustom = j.at("isCustom").get<bool>();
    auto verbatim = VerbatimSupports::fromRawValue(j.at("verbatim").get<std::string>());
    // This is a standard exception, not one of the JSON library's own, so a caller that catches
    // just nlohmann::json::exception does not catch it.
    if (!verbatim) throw std::invalid_argument("unknown verbatim support");
    m.verbatim = *verbatim;
}

const std::vector<SpeechModel>& ModelCatalog::builtIn() {
    // The lambda lets the last entry be changed after whisper() has made it, while the finished
    // list stays const. It runs once, on the first call, even when several threads arrive
    // together.
    static const std::vector<SpeechModel> entries = [] {
        std::vector<SpeechModel> list{
            whisper("ggml-tiny.bin", "Whisper tiny", 78000000, true, "Fastest, least accurate.",
                    {"Near-instant, even on an older Mac", "Smallest download", "Barely touches memory"},
                    {"Frequent word errors, especially on names and numbers",
                     "Struggles with accents and background noise", "German output often needs correcting"}),
            whisper("ggml-base.en.bin", "Whisper base (English only)", 148000000, false,
                    "Fastest usable option for English.",
                    {"Quickest model that is accurate enough for daily English use",
                     "About 0.18s for 8s of speech on an M4", "Small download"},
                    {"Cannot transcribe German, or any language but English", "Cannot detect which language was spoken",
                     "Automatic language mode falls back to another model"}),
            whisper("ggml-small.bin", "Whisper small", 488000000, true, "The default: a reasonable balance.",
                    {"Handles German and English, and detects which", "About 0.87s for 8s of speech on an M4",
                     "Good enough for dictation you read back immediately"},
                    {"Misrecognises some German words — measured turning \"Budget\" into \"Büdreh\"",
                     "Weaker on proper nouns and technical terms", "Half a gigabyte"}),
            whisper("ggml-medium.bin", "Whisper medium", 1530000000, true, "Between small and large.",
                    {"Clearly better than small on German", "Handles accents and noise better"},
                    {"Roughly three times slower than small", "1.5 GB download",
                     "Superseded by large-v3-turbo, which is faster and better"}),
            whisper(
                "ggml-large-v3-turbo.bin", "Whisper large v3 turbo", 1624000000, true,
                "Most accurate; the one to use for meetings.",
                {"Best accuracy here, and gets German right where small does not",
                 "Handles names, numbers and technical terms far better", "Faster than medium despite being larger"},
                {"About 2.7s for 8s of speech — noticeable in dictation", "1.6 GB download and the most memory",
                 "Overkill for short dictations you check anyway"}),
        };
        // whisper() points both links at the stock repository, so they are replaced below. The new
        // link spells out the file name again: change it in both places.
        SpeechModel crisper =
            whisper("ggml-crisperwhisper2.0-large-q8_0.bin", "CrisperWhisper 2.0 large (verbatim)", 1656192398, true,
                    "The only model here that writes down what you actually said.",
                    {"Keeps \"ähm\", false starts and repetitions instead of tidying them away",
                     "The only model here where the verbatim switch does anything",
                     "More accurate than stock large-v3 on German and English"},
                    {"Licensed CC-BY-NC-4.0 — personal use only, not commercial",
                     "A community conversion, not published by its authors",
                     "Writes fillers down but spells them oddly — measured \"ähm\" coming back as \"im\"",
                     "1.7 GB, and about half again as slow as large-v3-turbo"});
        crisper.downloadURL = hub(std::string(ModelHubAddress::crisperConverter) +
                                  "/CrisperWhisper2.0_large-ggml/resolve/main/ggml-crisperwhisper2.0-large-q8_0.bin");
        crisper.infoURL = hub(std::string(ModelHubAddress::crisperPublisher) + "/CrisperWhisper2.0_large");
        crisper.verbatim = VerbatimSupport::native;
        list.push_back(std::move(crisper));
        return list;
    }();
    return entries;
}

const std::string& ModelCatalog::browseURL() {
    static const std::string url = hub(whisperRepo() + "/tree/main");
    return url;
}

// A catalogue entry's own value decides first, on an exact, case-sensitive name. For other files
// the name is the sole clue: "My-Crisper.bin" counts as native because its lowercase form contains
// "crisper".
VerbatimSupport ModelCatalog::verbatimSupport(std::string_view fileName) {
    for (const auto& m : builtIn()) {
        if (m.fileName == fileName) return m.verbatim;
    }
    return platform::text::lowercased(fileName).find("crisper") != std::string::npos ? VerbatimSupport::native
                                                                                     : VerbatimSupport::none;
}

std::optional<SpeechModel> ModelCatalog::custom(std::string_view input) {
    // Stored as JSON text: a link must be text, and the name its path decodes to becomes text too.
    if (!platform::text::isValidUTF8(input)) return std::nullopt;
    std::string text = platform::text::trimmed(input);
    auto url = platform::URLComponents::parse(text);
    if (!url || !url->scheme.starts_with("http")) return std::nullopt;
    // Rewrites a hub page link: ".../blob/main/ggml-x.bin" becomes ".../resolve/main/ggml-x.bin",
    // the form whisper() uses. Host and path are tested apart, so a "/blob/" on another host does
    // not start the rewriting. The loop steps 9 characters on, past the new "/resolve/".
    if (url->host && url->host->find(ModelHubAddress::host) != std::string::npos &&
        url->path.find("/blob/") != std::string::npos) {
        for (auto at = text.find("/blob/"); at != std::string::npos; at = text.find("/blob/", at + 9)) {
            text.replace(at, 6, "/resolve/");
        }
        // Parsed again so that the name below comes from the address that is stored, and an
        // address that no longer parses is turned down.
        url = platform::URLComponents::parse(text);
        if (!url) return std::nullopt;
    }
    std::string fileName = platform::text::withValidUTF8(url->lastPathComponent());
    if (!fileName.ends_with(".bin")) return std::nullopt;
    SpeechModel m;
    m.fileName = fileName;
    m.displayName = displayNameOfFile(fileName);
    // The size is not known from a link; available() also uses 0 when it cannot read a file's
    // size.
    m.approximateBytes = 0;
    m.isMultilingual = !isEnglishOnly(fileName);
    m.downloadURL = text;
    m.note = "Added by you.";
    m.isCustom = true;
    m.verbatim = verbatimSupport(fileName);
    return m;
}

std::vector<SpeechModel> ModelCatalog::available(const std::filesystem::path& folder) {
    std::vector<SpeechModel> found;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing: the loop then
    // does not start, and the built-in entries alone are returned. A failure during the scan ends
    // it and keeps what was found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.ends_with(".bin")) continue;
        // The whole catalogue is added at the end, whether or not its files are on disk, so a
        // built-in file kept here would appear twice.
        bool isBuiltIn =
            std::any_of(builtIn().begin(), builtIn().end(), [&](const SpeechModel& m) { return m.fileName == name; });
        if (isBuiltIn) continue;
        SpeechModel m;
        m.fileName = name;
        m.displayName = displayNameOfFile(name);
        std::error_code sizeError;
        auto size = std::filesystem::file_size(it->path(), sizeError);
        m.approximateBytes = sizeError ? 0 : static_cast<std::int64_t>(size);
        m.isMultilingual = !isEnglishOnly(name);
        m.note = "Found on disk.";
        m.isCustom = true;
        m.verbatim = verbatimSupport(name);
        found.push_back(std::move(m));
    }
    // Comparing NFC forms gives "ü" one place in the order, whether the file system spells it as
    // one code point or as "u" plus a combining mark. Names that compare equal keep the scan's
    // order.
    std::stable_sort(found.begin(), found.end(), [](const SpeechModel& a, const SpeechModel& b) {
        return platform::text::nfc(a.fileName) < platform::text::nfc(b.fileName);
    });
    // The catalogue keeps its own order at the front; just the files found are sorted. It is
    // copied because builtIn() hands out a shared const list.
    std::vector<SpeechModel> all = builtIn();
    all.insert(all.end(), found.begin(), found.end());
    return all;
}

}  // namespace LorvanCore
