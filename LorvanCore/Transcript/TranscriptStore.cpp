/*
 * Keeps a list of meetings in step with a folder of JSON records and their Markdown twins, and
 * applies edits to them. scan reads the folder without touching the store, and publish swaps in
 * its result and signals the change; reload does both in place, while reloadAside hands the
 * reading to one runner and the publishing to another. Edits to a record go through update, which
 * reloads, changes the fresh copy, writes it and reloads again. A generation number voids a read
 * that a newer one has overtaken.
 */
#include "LorvanCore/Transcript/TranscriptStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <thread>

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

// Which track a segment's words were heard on, as far as it tells: the microphone's are attributed to
// it, a name the user gave says nothing of the track.
enum class Track { microphone, call, unknown };

Track trackOf(const AttributedSegment& segment) {
    // Sources other than these two, unknown included, count as the call.
    switch (segment.source) {
        case AttributionSource::localMicrophone:
            return Track::microphone;
        case AttributionSource::manual:
            return Track::unknown;
        default:
            return Track::call;
    }
}

// Over at least half of the shorter's time, or starting at the same moment when either has no length.
bool sameWords(const AttributedSegment& a, const AttributedSegment& b) {
    // Segments at 10 to 14 and 12 to 20 share 2 seconds; the shorter lasts 4, so they just count
    // as the same words.
    const double shortest = std::min(a.end - a.start, b.end - b.start);
    if (shortest <= 0) return std::abs(a.start - b.start) < 0.05;
    return sharedSeconds(a, b) >= 0.5 * shortest;
}

// The track of a filed segment the user named: that of the generated segment with its words, else of
// the one it shares the most time with.
Track filedTrack(const AttributedSegment& filed, const std::vector<AttributedSegment>& generated) {
    // Segments with another source answer for themselves. For a manual one, the first overlapping
    // segment with equal text decides at once; otherwise the longest overlap does, and the earlier
    // one on a tie. No overlap leaves the track unknown.
    const Track own = trackOf(filed);
    if (own != Track::unknown) return own;
    const AttributedSegment* best = nullptr;
    for (const auto& g : generated) {
        if (trackOf(g) == Track::unknown || !sameWords(filed, g)) continue;
        if (g.text == filed.text) return trackOf(g);
        if (!best || sharedSeconds(filed, g) > sharedSeconds(filed, *best)) best = &g;
    }
    return best ? trackOf(*best) : Track::unknown;
}

// The filed record already holds these words: a segment of the same track over the same time. While
// the microphone and the call speak at once, each track's words are their own.
bool alreadyFiled(const AttributedSegment& generated, const std::vector<AttributedSegment>& filed,
                  const std::vector<Track>& filedTracks) {
    const Track track = trackOf(generated);
    for (std::size_t i = 0; i < filed.size(); ++i) {
        // An unknown track on either side matches any track, so in doubt words count as filed and
        // are not added twice.
        const bool sameTrack = track == Track::unknown || filedTracks[i] == Track::unknown || filedTracks[i] == track;
        if (sameTrack && sameWords(generated, filed[i])) return true;
    }
    return false;
}

void newestFirst(std::vector<StoredTranscript>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const StoredTranscript& a, const StoredTranscript& b) { return a.date() > b.date(); });
}

}  // namespace

// `id` reads `t` before `transcript` moves it away. Members are initialised in the order of their
// declaration, not of this list, so `id` must stay declared ahead of `transcript`.
StoredTranscript::StoredTranscript(MeetingTranscript t, fs::path markdown, fs::path json)
    : id(t.id ? *t.id : transcriptDateText(t.startedAt)),
      transcript(std::move(t)),
      markdownURL(std::move(markdown)),
      jsonURL(std::move(json)) {
    // The spaces keep the last word of one field from fusing with the first of the next. The text
    // is lowercased once here, and matching lowercases the query in the same way.
    std::string index = transcript.title;
    index.append(" ").append(transcript.summary.value_or(""));
    for (const auto& p : transcript.participants) index.append(" ").append(p);
    for (const auto& s : transcript.segments) index.append(" ").append(s.speaker).append(" ").append(s.text);
    searchIndex = platform::text::lowercased(index);
}

// Names are gathered in the order in which the speakers are first heard, whatever the order of the
// stored segments, before TranscriptLabels::people gets them.
std::vector<std::string> StoredTranscript::speakers() const {
    std::vector<const AttributedSegment*> sorted;
    for (const auto& s : transcript.segments) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->start < b->start; });
    std::vector<std::string> names;
    for (const auto* s : sorted)
        if (std::find(names.begin(), names.end(), s->speaker) == names.end()) names.push_back(s->speaker);
    return TranscriptLabels::people(names);
}

TranscriptStore::TranscriptStore(fs::path directory)
    : directory_(std::move(directory)), transcripts_(std::make_shared<const std::vector<StoredTranscript>>()) {}

// A read aside may still be running with its own hold on this flag. Raising it ends the scan at
// the next record, and the job then posts no result.
TranscriptStore::~TranscriptStore() {
    *stop_ = true;
}

// Works on its arguments alone and no member of the store, which is what allows it to run on
// another thread while the store is in use.
TranscriptStore::Scan TranscriptStore::scan(const fs::path& directory, const std::vector<StoredTranscript>& before,
                                            const CheckedFiles& checkedBefore, const std::string& datesBefore,
                                            const Parts* parts, const std::atomic<bool>& stop) {
    Scan result;
    std::vector<fs::path> records;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".json") records.push_back(it->path());
    // A folder that cannot be listed, or fails midway, gives an empty list, not a partial one. No
    // checks are carried over, so the next scan reads every record in full.
    if (error) {
        result.transcripts = std::make_shared<const std::vector<StoredTranscript>>();
        result.renderedDates = datesBefore;
        result.unlisted = true;
        return result;
    }
    result.renderedDates = renderedDates(TranscriptExporter::markdownDateFormat());
    // A new locale or time zone can change the date line of every twin, so then no record may take
    // the shortcut below.
    const bool datesHold = result.renderedDates == datesBefore;
    std::unordered_map<std::string_view, const StoredTranscript*> listed;
    // The keys are views of the paths inside `before`, which therefore has to outlive this map.
    for (const auto& stored : before) listed.emplace(stored.jsonURL.native(), &stored);

    // What one record gave: its meeting, the files behind it as checked, or a failure.
    struct Slot {
        std::atomic<bool> done{false};
        std::optional<StoredTranscript> stored;
        std::optional<Checked> checked;
        int failures = 0;
    };
    // Sized once and never grown: the slots hold atomics, which cannot be moved, and the threads
    // keep references to them. Each slot is written by the one thread that claimed its index.
    std::vector<Slot> slots(records.size());
    const auto readOne = [&](const fs::path& jsonURL, Slot& slot, const platform::DateFormat& dateFormat) {
        // Taken before the read: a change during it gives a stamp the next reload does not know.
        const auto stamp = platform::defaults::identityOf(jsonURL);
        const fs::path markdownURL = withExtension(jsonURL, "md");
        if (const auto known = checkedBefore.find(jsonURL.native());
            datesHold && stamp && known != checkedBefore.end()) {
            const auto stored = listed.find(jsonURL.native());
            // The earlier meeting is reused only if the record has its old stamp, is still listed,
            // and its twin also has the stamp it was checked with. A twin changed since then falls
            // through and is compared with a fresh rendering.
            if (known->second.json == *stamp && stored != listed.end() && known->second.markdown &&
                known->second.markdown == platform::defaults::identityOf(markdownURL)) {
                slot.stored.emplace(*stored->second);
                slot.checked = known->second;
                return;
            }
        }
        const auto bytes = platform::readFileContents(jsonURL);
        if (!bytes) {
            ++slot.failures;
            return;
        }
        std::optional<MeetingTranscript> transcript;
        try {
            transcript = TranscriptExporter::decode(*bytes);
        } catch (const std::exception&) {
            // A record that cannot be decoded is counted and left out, and the others are still
            // read.
            ++slot.failures;
            return;
        }
        const std::string rendering = TranscriptExporter::markdown(*transcript, dateFormat);
        bool twinMatches = true;
        // A missing twin compares unequal too and is written. One that already matches is left
        // alone, so a plain reload does not change its stamp.
        if (platform::readFileContents(markdownURL) != rendering) {
            try {
                platform::writeFileAtomically(markdownURL, rendering);
            } catch (const std::exception&) {
                ++slot.failures;
                // The meeting is still listed, but no stamps are kept for it, so the next scan
                // tries its twin again.
                twinMatches = false;
            }
        }
        if (stamp && twinMatches) slot.checked = Checked{*stamp, platform::defaults::identityOf(markdownURL)};
        slot.stored.emplace(std::move(*transcript), markdownURL, jsonURL);
    };

    // Reading, decoding and checking the records is most of a large folder's read: a few threads share
    // it, each with a date format of its own (a format is not to be used by two threads at once).
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    const auto readSome = [&](const std::function<void()>& between) {
        const auto dateFormat = TranscriptExporter::markdownDateFormat();
        // The shared counter hands out each index once, so no two threads read the same record. A
        // raised `stop` is noticed between records, never within one.
        for (std::size_t i; !stop && (i = next++) < records.size();) {
            readOne(records[i], slots[i], dateFormat);
            // Pairs with the acquire load below: whoever sees `done` also sees the finished slot,
            // while the threads are still working.
            slots[i].done.store(true, std::memory_order_release);
            ++finished;
            if (between) between();
        }
    };
    std::vector<std::thread> helpers;
    // Small folders stay on the calling thread. Otherwise eight cores give three helpers beside
    // the caller and two cores give one; an unknown core count, reported as 0, gives none.
    if (records.size() > 64)
        for (unsigned h = 1; h < std::min(4u, std::max(1u, std::thread::hardware_concurrency())); ++h)
            helpers.emplace_back([&] { readSome({}); });
    using Clock = std::chrono::steady_clock;
    auto lastPart = Clock::now();
    std::size_t lastPartSize = 0;
    // The caller reads records as well, and it alone offers parts, since the helpers pass an empty
    // function. That is why the two variables above need no lock.
    readSome([&] {
        // Each part at least twice the one before, so the copies of a large folder add up to about one.
        if (!parts || finished < std::max<std::size_t>(1, 2 * lastPartSize) || Clock::now() - lastPart < parts->every)
            return;
        std::vector<StoredTranscript> soFar;
        for (auto& slot : slots)
            if (slot.done.load(std::memory_order_acquire) && slot.stored) soFar.push_back(*slot.stored);
        // After a part at 40 finished records, the next one waits for at least 80, and for the
        // time between parts to pass.
        lastPartSize = finished;
        lastPart = Clock::now();
        if (soFar.empty()) return;
        newestFirst(soFar);
        parts->take(std::move(soFar));
    });
    // The helpers use the slots and counters of this frame by reference, so they must have ended
    // before the results are moved out.
    for (auto& helper : helpers) helper.join();

    // In the folder's order, so that meetings of the same start keep the order of its listing.
    std::vector<StoredTranscript> found;
    found.reserve(slots.size());
    int failures = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        auto& slot = slots[i];
        failures += slot.failures;
        if (slot.checked) result.checked.emplace(records[i].native(), *slot.checked);
        if (slot.stored) found.push_back(std::move(*slot.stored));
    }
    newestFirst(found);
    result.transcripts = std::make_shared<const std::vector<StoredTranscript>>(std::move(found));
    result.loadError = failures == 0
                           ? std::nullopt
                           : std::optional(std::to_string(failures) + " transcript(s) could not be read or exported.");
    return result;
}

// Replaces the pointer, not the list behind it, so whoever still holds the former list can go on
// reading it. The signal comes last, when all fields belong to the same scan. An unlisted folder
// leaves the previous load error standing.
void TranscriptStore::publish(Scan scan) {
    transcripts_ = std::move(scan.transcripts);
    checked_ = std::move(scan.checked);
    renderedDates_ = std::move(scan.renderedDates);
    if (!scan.unlisted) loadError_ = std::move(scan.loadError);
    changed_.emit();
}

void TranscriptStore::reload() {
    ++generation_;  // a read aside under way publishes nothing now
    const List before = transcripts_;
    auto result = scan(directory_, *before, checked_, renderedDates_, nullptr, std::atomic<bool>(false));
    // Done before publishing, while `result` still holds the list, so that listeners woken by the
    // signal search an index that fits it.
    index_.replaced(*before, *result.transcripts);
    publish(std::move(result));
}

void TranscriptStore::reloadAside(Runner aside, Runner post, std::chrono::milliseconds partEvery) {
    // One read aside runs at a time. Any number of calls meanwhile lead to a single further read
    // when it ends, with the runners of the one under way.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    const auto generation = ++generation_;
    // Posted work can run after the store is gone. This pointer has then expired, so it must be
    // tested before any member is touched.
    const std::weak_ptr<bool> alive = alive_;
    // Everything the read needs, taken here: the store itself is only touched back on this thread.
    auto job = [this, alive, generation, post, aside, partEvery, directory = directory_, before = transcripts_,
                checked = checked_, dates = renderedDates_, index = index_, stop = stop_]() mutable {
        const Parts parts{partEvery, [&](std::vector<StoredTranscript> soFar) {
                              post([this, alive, generation,
                                    list = List(std::make_shared<const std::vector<StoredTranscript>>(std::move(soFar)))] {
                                  // The order matters: `generation_` belongs to the store and may
                                  // only be read once the store is known to exist.
                                  if (alive.expired() || generation != generation_) return;
                                  // Searched by scanning until the whole is in: the index comes with it.
                                  index_ = TrigramIndex();
                                  index_.replaced({}, *list);
                                  transcripts_ = list;
                                  changed_.emit();
                              });
                          }};
        auto result = scan(directory, *before, checked, dates, &parts, *stop);
        // A stopped scan has covered only some of the records, so its result must not be published
        // as the whole folder.
        if (*stop) return;
        // Updates the job's own copy of the index, which still matches `before`. The finished copy
        // later replaces the store's index as a whole, including what the parts put there.
        index.replaced(*before, *result.transcripts);
        index.indexPending(*result.transcripts);
        post([this, alive, generation, aside, post, partEvery, result = std::move(result),
              index = std::move(index)]() mutable {
            if (alive.expired()) return;
            // Cleared even if the result turns out to be overtaken; otherwise searches would go on
            // scanning and no further read could start.
            reading_ = false;
            // A reload in the meantime has raised the number, and its newer list stays.
            if (generation == generation_) {
                index_ = std::move(index);
                publish(std::move(result));
            }
            if (readAgain_) {
                readAgain_ = false;
                reloadAside(aside, post, partEvery);
            }
        });
    };
    aside(std::move(job));
}

std::vector<StoredTranscript> TranscriptStore::filtered(const std::string& query) const {
    std::vector<StoredTranscript> result;
    for (auto i : matching(query)) result.push_back((*transcripts_)[i]);
    return result;
}

// Returns positions in the current list, which hold only until the next publish. The query is cut
// at spaces and empty pieces are skipped, so " Ana  budget" gives the terms "ana" and "budget".
std::vector<std::size_t> TranscriptStore::matching(const std::string& query) const {
    const std::string q = platform::text::lowercased(platform::text::trimmed(query));
    std::vector<std::string> terms;
    for (std::size_t from = 0; from <= q.size();) {
        const auto space = q.find(' ', from);
        const auto to = space == std::string::npos ? q.size() : space;
        if (to > from) terms.push_back(q.substr(from, to - from));
        from = to + 1;
    }
    // While a read aside runs, the list may be a part whose index is not complete.
    if (reading_) return TrigramIndex::scanning(*transcripts_, terms);
    return index_.matching(*transcripts_, terms);
}

std::optional<StoredTranscript> TranscriptStore::rename(const StoredTranscript& stored, const std::string& title) {
    const std::string trimmed = platform::text::trimmed(title);
    // Nothing is returned when there is nothing to do; a failure throws from update instead.
    if (trimmed.empty() || trimmed == stored.title()) return std::nullopt;
    return update(stored, [&](MeetingTranscript& t) { t.title = trimmed; });
}

// The change is applied to the record as it is on disk now, not to the caller's possibly older
// copy. If the meeting is no longer listed after the reload, this throws before anything is
// written.
StoredTranscript TranscriptStore::update(const StoredTranscript& stored,
                                         const std::function<void(MeetingTranscript&)>& change) {
    // `stored` may be an element of the list the reload replaces.
    const std::string id = stored.id;
    reload();
    const auto it =
        std::find_if(transcripts_->begin(), transcripts_->end(), [&](const StoredTranscript& s) { return s.id == id; });
    if (it == transcripts_->end())
        throw platform::PlatformError(platform::PlatformError::Domain::file,
                                      static_cast<int>(platform::FileErrorCode::fileNoSuchFile), "no transcript " + id);
    MeetingTranscript transcript = it->transcript;
    change(transcript);
    // Passing the present path keeps the pair's file names through every edit.
    const fs::path markdownURL = TranscriptExporter::write(transcript, directory_, it->markdownURL);
    const fs::path jsonURL = withExtension(markdownURL, "json");
    reload();
    // Built from the changed value, not looked up in the new list, so the caller gets its edit
    // back even if the second reload could not read the record.
    return StoredTranscript(std::move(transcript), markdownURL, jsonURL);
}

StoredTranscript TranscriptStore::applyGenerated(const MeetingTranscript& generated, const StoredTranscript& stored) {
    // `base` is what the generation started from and `current` what is filed now. A field is
    // replaced only where the two agree: a title changed from "Call" to "Budget" in the meantime
    // stays "Budget".
    const MeetingTranscript base = stored.transcript;  // a copy: update's reload may replace `stored`
    return update(stored, [&](MeetingTranscript& current) {
        if (current.title == base.title) current.title = generated.title;
        // Once the segments were edited, the generated ones and the notes written from them no
        // longer fit, and only the title may have been taken.
        if (current.segments != base.segments) return;
        // With a different number of segments the filed ones and their participants stay, but the
        // summary below can still be taken.
        if (generated.segments.size() == current.segments.size()) {
            current.segments = generated.segments;
            current.participants = generated.participants;
        }
        if (current.summary == base.summary) current.summary = generated.summary;
    });
}

// Adds the generated words the record lacks and keeps each filed segment as it is. Tracks are
// worked out first, then the names the user gave, then the additions, because each step uses the
// one before.
StoredTranscript TranscriptStore::applyRecovered(const MeetingTranscript& generated, const StoredTranscript& stored) {
    const MeetingTranscript base = stored.transcript;
    return update(stored, [&](MeetingTranscript& current) {
        if (current.title == base.title) current.title = generated.title;
        // Parallel to `current.segments` by index, so the segments must not be reordered or
        // extended until the last use of this list.
        std::vector<Track> filedTracks;
        for (const auto& f : current.segments) filedTracks.push_back(filedTrack(f, generated.segments));
        // A name the user gave to a filed segment goes to the new words of the speaker heard at that time
        // on the same track.
        std::map<std::string, std::string> named;
        // If "Ana" was given by hand to filed words that the generation attributes to "Speaker 1",
        // new words of "Speaker 1" become Ana's too. emplace keeps the first name found, so a
        // later segment with another name does not override it.
        for (std::size_t i = 0; i < current.segments.size(); ++i) {
            const auto& f = current.segments[i];
            if (f.source != AttributionSource::manual) continue;
            for (const auto& g : generated.segments)
                if (g.speaker != f.speaker && (filedTracks[i] == Track::unknown || trackOf(g) == filedTracks[i]) &&
                    sameWords(f, g))
                    named.emplace(g.speaker, f.speaker);
        }
        std::vector<AttributedSegment> added;
        for (const auto& g : generated.segments) {
            // Compared with the filed segments only, as the additions are held back until the loop
            // ends; new segments never rule each other out.
            if (alreadyFiled(g, current.segments, filedTracks)) continue;
            auto segment = g;
            if (auto it = named.find(g.speaker); it != named.end()) {
                segment.speaker = it->second;
                // The name comes from the user's choice, so the segment is marked like the one it
                // was taken from.
                segment.source = AttributionSource::manual;
            }
            added.push_back(std::move(segment));
        }
        if (!added.empty()) {
            // Appended first and then sorted stably, so at the same start a filed segment comes
            // before a new one.
            current.segments.insert(current.segments.end(), added.begin(), added.end());
            std::stable_sort(current.segments.begin(), current.segments.end(),
                             [](const AttributedSegment& a, const AttributedSegment& b) { return a.start < b.start; });
            std::set<std::string> speakers;
            for (const auto& segment : current.segments) speakers.insert(segment.speaker);
            current.participants = TranscriptLabels::people({speakers.begin(), speakers.end()});
        }
        // The longer duration wins, so a shorter recovery never cuts the filed length.
        current.duration = std::max(current.duration, generated.duration);
        // Notes changed since `base` are kept; missing or unchanged ones give way to the generated
        // summary.
        if (!current.summary || current.summary == base.summary) current.summary = generated.summary;
    });
}

// The record goes first, because it alone makes a meeting appear in the list; a twin left behind
// is not listed. Errors are ignored, and the reload shows the outcome: a record that could not be
// deleted is listed again and its twin rendered anew. Both paths are used before the reload, which
// may replace the list `stored` belongs to.
void TranscriptStore::remove(const StoredTranscript& stored) {
    std::error_code ignored;
    fs::remove(stored.jsonURL, ignored);
    fs::remove(stored.markdownURL, ignored);
    reload();
}

}  // namespace LorvanCore
