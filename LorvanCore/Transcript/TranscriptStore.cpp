#include "LorvanCore/Transcript/TranscriptStore.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "LorvanCore/Live/TranscriptLabels.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

fs::path withExtension(fs::path path, const char* extension) {
    path.replace_extension(extension);
    return path;
}

// The date line of two fixed instants, winter and summer: it changes with the locale and the zone.
std::string renderedDates(const platform::DateFormat& format) {
    using namespace std::chrono;
    return format.string(sys_days{2001y / January / 15}) + "|" + format.string(sys_days{2001y / July / 15});
}

// The seconds two segments share.
double sharedSeconds(const AttributedSegment& a, const AttributedSegment& b) {
    return std::max(0.0, std::min(a.end, b.end) - std::max(a.start, b.start));
}

// The filed record already holds these words: a segment over at least half of the same time, or one
// starting at the same moment when either has no length.
bool alreadyFiled(const AttributedSegment& generated, const std::vector<AttributedSegment>& filed) {
    const double length = generated.end - generated.start;
    return std::any_of(filed.begin(), filed.end(), [&](const AttributedSegment& f) {
        const double shortest = std::min(length, f.end - f.start);
        if (shortest <= 0) return std::abs(f.start - generated.start) < 0.05;
        return sharedSeconds(generated, f) >= 0.5 * shortest;
    });
}

}  // namespace

StoredTranscript::StoredTranscript(MeetingTranscript t, fs::path markdown, fs::path json)
    : id(t.id ? *t.id : transcriptDateText(t.startedAt)),
      transcript(std::move(t)),
      markdownURL(std::move(markdown)),
      jsonURL(std::move(json)) {
    std::string index = transcript.title;
    index.append(" ").append(transcript.summary.value_or(""));
    for (const auto& p : transcript.participants) index.append(" ").append(p);
    for (const auto& s : transcript.segments) index.append(" ").append(s.speaker).append(" ").append(s.text);
    searchIndex = platform::text::lowercased(index);
}

std::vector<std::string> StoredTranscript::speakers() const {
    std::vector<const AttributedSegment*> sorted;
    for (const auto& s : transcript.segments) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->start < b->start; });
    std::vector<std::string> names;
    for (const auto* s : sorted)
        if (std::find(names.begin(), names.end(), s->speaker) == names.end()) names.push_back(s->speaker);
    return TranscriptLabels::people(names);
}

TranscriptStore::TranscriptStore(fs::path directory) : directory_(std::move(directory)) {}

void TranscriptStore::reload() {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) {
        index_.replaced(transcripts_, {});
        transcripts_.clear();
        checked_.clear();
        changed_.emit();
        return;
    }
    const auto dateFormat = TranscriptExporter::markdownDateFormat();
    const auto dates = renderedDates(dateFormat);
    if (dates != renderedDates_) checked_.clear();
    renderedDates_ = dates;
    std::unordered_map<std::string_view, const StoredTranscript*> listed;
    for (const auto& stored : transcripts_) listed.emplace(stored.jsonURL.native(), &stored);

    std::unordered_map<std::string, Checked> checked;
    std::vector<StoredTranscript> found;
    int failures = 0;
    for (const auto& jsonURL : entries) {
        if (jsonURL.extension() != ".json") continue;
        // Taken before the read: a change during it gives a stamp the next reload does not know.
        const auto stamp = platform::defaults::identityOf(jsonURL);
        const fs::path markdownURL = withExtension(jsonURL, "md");
        if (const auto known = checked_.find(jsonURL.native()); stamp && known != checked_.end()) {
            const auto stored = listed.find(jsonURL.native());
            if (known->second.json == *stamp && stored != listed.end() && known->second.markdown &&
                known->second.markdown == platform::defaults::identityOf(markdownURL)) {
                found.push_back(*stored->second);
                checked.emplace(jsonURL.native(), known->second);
                continue;
            }
        }
        const auto bytes = platform::readFileContents(jsonURL);
        if (!bytes) {
            ++failures;
            continue;
        }
        std::optional<MeetingTranscript> transcript;
        try {
            transcript = TranscriptExporter::decode(*bytes);
        } catch (const std::exception&) {
            ++failures;
            continue;
        }
        const std::string rendering = TranscriptExporter::markdown(*transcript, dateFormat);
        bool twinMatches = true;
        if (platform::readFileContents(markdownURL) != rendering) {
            try {
                platform::writeFileAtomically(markdownURL, rendering);
            } catch (const std::exception&) {
                ++failures;
                twinMatches = false;
            }
        }
        if (stamp && twinMatches)
            checked.emplace(jsonURL.native(), Checked{*stamp, platform::defaults::identityOf(markdownURL)});
        found.emplace_back(std::move(*transcript), markdownURL, jsonURL);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const StoredTranscript& a, const StoredTranscript& b) { return a.date() > b.date(); });
    index_.replaced(transcripts_, found);
    transcripts_ = std::move(found);
    checked_ = std::move(checked);
    loadError_ = failures == 0
                     ? std::nullopt
                     : std::optional(std::to_string(failures) + " transcript(s) could not be read or exported.");
    changed_.emit();
}

std::vector<StoredTranscript> TranscriptStore::filtered(const std::string& query) const {
    std::vector<StoredTranscript> result;
    for (auto i : matching(query)) result.push_back(transcripts_[i]);
    return result;
}

std::vector<std::size_t> TranscriptStore::matching(const std::string& query) const {
    const std::string q = platform::text::lowercased(platform::text::trimmed(query));
    std::vector<std::string> terms;
    for (std::size_t from = 0; from <= q.size();) {
        const auto space = q.find(' ', from);
        const auto to = space == std::string::npos ? q.size() : space;
        if (to > from) terms.push_back(q.substr(from, to - from));
        from = to + 1;
    }
    return index_.matching(transcripts_, terms);
}

std::optional<StoredTranscript> TranscriptStore::rename(const StoredTranscript& stored, const std::string& title) {
    const std::string trimmed = platform::text::trimmed(title);
    if (trimmed.empty() || trimmed == stored.title()) return std::nullopt;
    return update(stored, [&](MeetingTranscript& t) { t.title = trimmed; });
}

StoredTranscript TranscriptStore::update(const StoredTranscript& stored,
                                         const std::function<void(MeetingTranscript&)>& change) {
    // `stored` may be an element of the list the reload replaces.
    const std::string id = stored.id;
    reload();
    const auto it =
        std::find_if(transcripts_.begin(), transcripts_.end(), [&](const StoredTranscript& s) { return s.id == id; });
    if (it == transcripts_.end())
        throw platform::PlatformError(platform::PlatformError::Domain::file,
                                      static_cast<int>(platform::FileErrorCode::fileNoSuchFile), "no transcript " + id);
    MeetingTranscript transcript = it->transcript;
    change(transcript);
    const fs::path markdownURL = TranscriptExporter::write(transcript, directory_, it->markdownURL);
    const fs::path jsonURL = withExtension(markdownURL, "json");
    reload();
    return StoredTranscript(std::move(transcript), markdownURL, jsonURL);
}

StoredTranscript TranscriptStore::applyGenerated(const MeetingTranscript& generated, const StoredTranscript& stored) {
    const MeetingTranscript base = stored.transcript;  // a copy: update's reload may replace `stored`
    return update(stored, [&](MeetingTranscript& current) {
        if (current.title == base.title) current.title = generated.title;
        if (current.segments != base.segments) return;
        if (generated.segments.size() == current.segments.size()) {
            current.segments = generated.segments;
            current.participants = generated.participants;
        }
        if (current.summary == base.summary) current.summary = generated.summary;
    });
}

StoredTranscript TranscriptStore::applyRecovered(const MeetingTranscript& generated, const StoredTranscript& stored) {
    const MeetingTranscript base = stored.transcript;
    return update(stored, [&](MeetingTranscript& current) {
        if (current.title == base.title) current.title = generated.title;
        // A name the user gave to a filed segment goes to the new words of the speaker heard at that time.
        std::map<std::string, std::string> named;
        for (const auto& f : current.segments) {
            if (f.source != AttributionSource::manual) continue;
            for (const auto& g : generated.segments)
                if (g.speaker != f.speaker && sharedSeconds(f, g) >= 0.5 * std::min(f.end - f.start, g.end - g.start))
                    named.emplace(g.speaker, f.speaker);
        }
        std::vector<AttributedSegment> added;
        for (const auto& g : generated.segments) {
            if (alreadyFiled(g, current.segments)) continue;
            auto segment = g;
            if (auto it = named.find(g.speaker); it != named.end()) {
                segment.speaker = it->second;
                segment.source = AttributionSource::manual;
            }
            added.push_back(std::move(segment));
        }
        if (!added.empty()) {
            current.segments.insert(current.segments.end(), added.begin(), added.end());
            std::stable_sort(current.segments.begin(), current.segments.end(),
                             [](const AttributedSegment& a, const AttributedSegment& b) { return a.start < b.start; });
            std::set<std::string> speakers;
            for (const auto& segment : current.segments) speakers.insert(segment.speaker);
            current.participants = TranscriptLabels::people({speakers.begin(), speakers.end()});
        }
        current.duration = std::max(current.duration, generated.duration);
        if (!current.summary || current.summary == base.summary) current.summary = generated.summary;
    });
}

void TranscriptStore::remove(const StoredTranscript& stored) {
    std::error_code ignored;
    fs::remove(stored.jsonURL, ignored);
    fs::remove(stored.markdownURL, ignored);
    reload();
}

}  // namespace LorvanCore
