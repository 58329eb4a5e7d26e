#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/Transcript/TrigramIndex.h"
#include "platform/defaults/DefaultsDocument.h"
#include "platform/foundation/Signal.h"

namespace LorvanCore {

// One listed meeting: the transcript as read from its JSON record, where its files are, and the
// lower-cased text the library searches.
struct StoredTranscript {
    std::string id;  // the transcript's id, else its start as an internet date-time
    MeetingTranscript transcript;
    std::filesystem::path markdownURL;
    std::filesystem::path jsonURL;
    std::string searchIndex;

    StoredTranscript(MeetingTranscript transcript, std::filesystem::path markdownURL, std::filesystem::path jsonURL);

    const std::string& title() const { return transcript.title; }
    MeetingTranscript::Date date() const { return transcript.startedAt; }
    // The people in order of first speech, placeholders left out unless nothing else speaks.
    std::vector<std::string> speakers() const;
};

// The in-memory view of the transcripts folder. The JSON records are the truth: every reload reads
// them all and rewrites any Markdown twin that is missing or differs from the current rendering.
// A record whose file and Markdown twin are the very files the last reload read and checked, with
// dates rendered as then, is taken over instead of read again: a library of thousands of meetings
// reloads in milliseconds, and a record changed by anyone is a new file or has a new change time.
// Used from one thread (the views' main thread); reads nothing until the owner calls reload() or
// reloadAside(), which reads on another thread and hands the owner only what it read.
class TranscriptStore {
public:
    explicit TranscriptStore(std::filesystem::path directory);
    ~TranscriptStore();
    TranscriptStore(const TranscriptStore&) = delete;
    TranscriptStore& operator=(const TranscriptStore&) = delete;

    const std::vector<StoredTranscript>& transcripts() const { return *transcripts_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::filesystem::path& directory() const { return directory_; }
    // Emitted after each reload has published both values.
    platform::Signal<>& changed() { return changed_; }

    void reload();
    // Runs a job on some other thread, or on the owner's thread.
    using Runner = std::function<void(std::function<void()>)>;
    // Reads the folder as reload() does, through `aside`, and publishes on the owner's thread through
    // `post`: while a large folder is read, what is read so far, at most every `partEvery` and each part
    // twice the one before (newest first, so a list shows rows as they arrive), then the whole with the
    // search index built, so neither the read nor the first search holds up the owner's thread. Asked
    // again while reading, it reads once more when done. A reload() meanwhile wins: what the read under
    // way brings later is dropped.
    void reloadAside(Runner aside, Runner post, std::chrono::milliseconds partEvery = std::chrono::milliseconds(150));
    // A read through reloadAside() is under way.
    bool loading() const { return reading_; }
    std::vector<StoredTranscript> filtered(const std::string& query) const;
    // The positions in transcripts() of what filtered() lists, without copying a meeting.
    std::vector<std::size_t> matching(const std::string& query) const;
    // Absent, with nothing read or written, for a blank title or the title `stored` already has.
    std::optional<StoredTranscript> rename(const StoredTranscript& stored, const std::string& title);
    // Rereads the folder and applies `change` to the transcript on disk, not to the snapshot given;
    // throws the file-not-found error when the meeting has gone, and whatever `change` or the writer throws.
    StoredTranscript update(const StoredTranscript& stored, const std::function<void(MeetingTranscript&)>& change);
    // Takes generated text only into fields that still hold what the generation started from.
    StoredTranscript applyGenerated(const MeetingTranscript& generated, const StoredTranscript& stored);
    // For a meeting filed before and finished again from its recording (the disk was full): adds the
    // generated segments whose time the filed record does not cover, named as the user named the speaker
    // heard there; the user's title, names and corrected words stay, and so do notes the user kept.
    StoredTranscript applyRecovered(const MeetingTranscript& generated, const StoredTranscript& stored);
    void remove(const StoredTranscript& stored);  // the Part's delete(); never throws

private:
    struct Checked {
        platform::defaults::FileIdentity json;
        std::optional<platform::defaults::FileIdentity> markdown;
    };
    using List = std::shared_ptr<const std::vector<StoredTranscript>>;
    using CheckedFiles = std::unordered_map<std::string, Checked>;
    // One pass over the folder, touching nothing of the store's: the list newest first, the files
    // behind it, and the failures. `parts`, when given, is handed what was read so far, newest first,
    // at most every `every` and each time twice as much as the time before; `stop` ends the pass.
    struct Scan {
        List transcripts;
        CheckedFiles checked;
        std::string renderedDates;
        std::optional<std::string> loadError;
        bool unlisted = false;  // the folder could not be listed: the last message stands
    };
    struct Parts {
        std::chrono::milliseconds every;
        std::function<void(std::vector<StoredTranscript>)> take;
    };
    static Scan scan(const std::filesystem::path& directory, const std::vector<StoredTranscript>& before,
                     const CheckedFiles& checked, const std::string& renderedDates, const Parts* parts,
                     const std::atomic<bool>& stop);
    void publish(Scan scan);

    std::filesystem::path directory_;
    // Never changed once published, so a read on another thread may hold the list it started from.
    List transcripts_;
    // By JSON path, the files behind transcripts_ as read, and the Markdown twin as found matching.
    CheckedFiles checked_;
    std::string renderedDates_;  // a sample of the Markdown date line as the last reload wrote it
    std::optional<std::string> loadError_;
    mutable TrigramIndex index_;  // built by the read aside, else by the first search after a reload
    // Searches on the owner's thread while a read aside is under way scan the texts instead of building
    // the index there.
    bool reading_ = false;
    bool readAgain_ = false;
    std::uint64_t generation_ = 0;  // each reload and read aside takes the next; only the latest publishes
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    platform::Signal<> changed_;
};

}  // namespace LorvanCore
