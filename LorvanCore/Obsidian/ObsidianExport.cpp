/*
 * Files a meeting as a Markdown note in a vault folder and keeps that note current on later
 * passes. Every name goes through clean, and resolve builds the path, reusing letter and customer
 * folders already on disk. sync picks a customer, renders the note, compares digests to learn
 * whether the user changed the filed text, and then writes, moves or leaves it. The ObsidianFiling
 * passed in is the only memory between passes: its path, digest and customer describe the last
 * filing, so they change only once the matching step on disk has succeeded or the note stays where
 * it is. write is the one-shot way without that memory.
 */
#include "LorvanCore/Obsidian/ObsidianExport.h"

#include <algorithm>
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "LorvanCore/Live/TranscriptLabels.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trash.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxCharacters = 120;
constexpr std::size_t maxNameBytes = 255;  // NAME_MAX of the Linux file systems
constexpr std::string_view forbidden = "/\\:*?\"<>|#^[]";

// Tells whether a character may not stand in a name and is replaced by a space. U+2028 and U+2029
// are listed by hand because they are neither control nor format characters, so the type check
// would let them through.
bool becomesSpace(UChar32 c) {
    // The range test must come before the cast: cut to one byte, U+013A would become 0x3A, a
    // colon, and a plain letter would be lost.
    if (c < 0x80 && forbidden.find(static_cast<char>(c)) != std::string_view::npos) return true;
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool sameName(const std::string& a, const std::string& b) {
    return platform::text::foldCaseAndDiacritics(a) == platform::text::foldCaseAndDiacritics(b);
}

// The first entry of `folder` that names `wanted` ignoring case and diacritics, else `wanted`.
std::string existingName(const fs::path& folder, const std::string& wanted) {
    std::error_code error;
    // A folder that is missing or cannot be read ends the loop through `error`, so the caller gets
    // `wanted` back instead of an exception.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (sameName(name, wanted)) return name;
    }
    return wanted;
}

// Builds the path without creating anything. Each level is looked up inside the one found before
// it, so a customer "nord bau" lands in an existing "N/Nord Bau" rather than in a second folder
// beside it. `cleanedCustomer` must already be cleaned and not empty.
fs::path resolve(const fs::path& root, const std::string& cleanedCustomer, const std::string& title,
                 MeetingTranscript::Date date) {
    const fs::path letterFolder = root / existingName(root, ObsidianExport::letter(cleanedCustomer));
    const fs::path customerFolder = letterFolder / existingName(letterFolder, cleanedCustomer);
    return customerFolder / ObsidianExport::fileName(title, date, platform::Calendar::current());
}

// Splits a text into folded, lower-case runs of letters, marks and digits; all else separates.
// "Nord-Bau 24" gives "nord", "bau", "24". A malformed byte reads as U+FFFD, which is in none of
// the three groups, and so separates too.
std::vector<std::string> words(const std::string& text) {
    const std::string folded = platform::text::foldCaseAndDiacritics(platform::text::lowercased(text));
    std::vector<std::string> result;
    std::string current;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(folded.data());
    const auto length = static_cast<std::int32_t>(folded.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            current.append(folded, start, i - start);
        } else if (!current.empty()) {
            result.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            current.clear();
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

// A file that cannot be read and one that is not UTF-8 give the same answer, none. sync then
// treats the meeting as having no previous note and leaves that file where it is.
std::optional<std::string> readUTF8(const fs::path& path) {
    auto text = platform::readFileContents(path);
    if (!text || !platform::text::isValidUTF8(*text)) return std::nullopt;
    return text;
}

// Where `path` leads once links are followed; the path as it stands when it cannot be resolved.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    const fs::path real = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : real;
}

// Compares whole path components, not characters: "/vault2/a" relative to "/vault" is
// "../vault2/a" and is refused, though the texts share a prefix. The folder itself gives "." and
// does not count as under itself.
bool lexicallyUnder(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Whether a remembered note path lies in the vault folder. The path is compared as written, the way
// the sync builds it, not resolved: a letter or customer folder that is a link (a synced folder
// linked in) still holds the notes filed through it. A path that climbs with ".." is refused, and a
// note that is itself a link must lead into the vault too.
bool isInside(const fs::path& path, const fs::path& vault, int links = 0) {
    // Must run before the normalisation below, which removes ".." textually and would hide a climb
    // that leads elsewhere when a folder on the way is a link.
    for (const auto& part : path)
        if (part == "..") return false;
    const fs::path plain = fs::absolute(path).lexically_normal();
    // Either spelling of the vault will do, as written or with its links resolved, because a
    // link's target may name the real folder while the settings name the linked one.
    if (!lexicallyUnder(plain, fs::absolute(vault).lexically_normal()) && !lexicallyUnder(plain, resolved(vault)))
        return false;
    std::error_code error;
    // A path with nothing at its end is no link and passes; the read that follows in sync finds no
    // text there.
    if (!fs::is_symlink(plain, error)) return true;
    const fs::path leadsTo = fs::read_symlink(plain, error);
    // Ends a chain of links that runs in a circle: eight are followed, a ninth is refused.
    if (error || links >= 8) return false;
    return isInside(leadsTo.is_absolute() ? leadsTo : plain.parent_path() / leadsTo, vault, links + 1);
}

// Compares the spelling first, since fs::equivalent reports an error when the files do not exist.
// The second test catches two different paths to one file, for example through a linked folder.
bool sameFile(const fs::path& a, const fs::path& b) {
    if (fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal()) return true;
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// "dd.mm title.md", or with " (n)" after the title from the second on; the title is cut so that the
// whole name fits the file system's limit.
std::string noteName(const std::string& title, MeetingTranscript::Date date, const platform::Calendar& calendar,
                     int number) {
    const auto dayMonth = calendar.dayAndMonth(date).value_or(std::pair{0, 0});
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d.%02d", dayMonth.first, dayMonth.second);
    std::string name = prefix;
    const std::string cleaned = ObsidianExport::clean(title);
    const std::string suffix = number > 1 ? " (" + std::to_string(number) + ")" : "";
    // The limit counts bytes. For number 2 the suffix " (2)" takes 4, so the frame is 13 and the
    // title may use 242; without a suffix it may use 246. An empty title leaves just the date, as
    // in "05.03.md".
    const std::size_t frame = 6 + 3 + suffix.size();  // "dd.mm ", the suffix and ".md"
    if (!cleaned.empty()) name.append(" ").append(platform::text::prefixFittingBytes(cleaned, maxNameBytes - frame));
    return name + suffix + ".md";
}

}  // namespace

std::string ObsidianExport::clean(std::string_view name) {
    const std::string spaced = platform::text::choosingScalars(name, [](char32_t c) {
        return becomesSpace(static_cast<UChar32>(c)) ? platform::text::ScalarChoice::space
                                                     : platform::text::ScalarChoice::keep;
    });
    std::string text;
    for (std::size_t from = 0; from <= spaced.size();) {
        auto to = spaced.find(' ', from);
        if (to == std::string::npos) to = spaced.size();
        if (to > from) {
            if (!text.empty()) text += ' ';
            text.append(spaced, from, to - from);
        }
        from = to + 1;
    }
    if (platform::text::graphemeCount(text) > maxCharacters) {
        const auto characters = platform::text::graphemes(text);
        text.clear();
        for (std::size_t i = 0; i < maxCharacters; ++i) text += characters[i];
    }
    text = platform::text::prefixFittingBytes(text, maxNameBytes);
    // Leading dots go last, so neither ". .." nor a cut can leave "..", "." or a hidden name behind.
    for (std::string previous; previous != text;) {
        previous = text;
        text = platform::text::trimmingSpacesAndTabs(text);
        text.erase(0, text.find_first_not_of('.') == std::string::npos ? text.size() : text.find_first_not_of('.'));
    }
    return text;
}

// Names the top folder: the first character of the cleaned customer in lower case, or "#" when it
// is neither letter nor number or nothing is left. "24h Service" goes to "2". clean turns "#" into
// a space, so no customer's own first character can produce that folder name.
std::string ObsidianExport::letter(std::string_view customer) {
    const std::string cleaned = clean(customer);
    if (cleaned.empty()) return "#";
    const std::string first = platform::text::graphemes(cleaned).front();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(first.data());
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, static_cast<std::int32_t>(first.size()), c);
    if (!(U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK))) return "#";
    return platform::text::lowercased(first);
}

std::string ObsidianExport::fileName(const std::string& title, MeetingTranscript::Date date,
                                     const platform::Calendar& calendar) {
    return noteName(title, date, calendar, 1);
}

// Answers where a note would go without creating a folder; none when the customer has no usable
// name.
std::optional<fs::path> ObsidianExport::destination(const fs::path& root, const std::string& customer,
                                                    const std::string& title, MeetingTranscript::Date date) {
    const std::string cleaned = clean(customer);
    if (cleaned.empty()) return std::nullopt;
    return resolve(root, cleaned, title, date);
}

// Reads the customers back from the folder layout: below each one-character folder, every visible
// folder and every ".md" file, without its extension, names one. Folders that cannot be read add
// nothing. Names differing only in case are listed once, in the spelling met first.
std::vector<std::string> ObsidianExport::customers(const fs::path& root) {
    auto visible = [](const fs::path& folder) {
        std::vector<fs::directory_entry> entries;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (!it->path().filename().string().starts_with(".")) entries.push_back(*it);
        return entries;
    };
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& letterFolder : visible(root)) {
        std::error_code error;
        if (!letterFolder.is_directory(error) || error) continue;
        if (platform::text::graphemeCount(letterFolder.path().filename().string()) != 1) continue;
        for (const auto& entry : visible(letterFolder.path())) {
            std::string name;
            if (entry.is_directory(error) && !error) name = entry.path().filename().string();
            else if (platform::text::lowercased(entry.path().extension().string()) == ".md")
                name = entry.path().stem().string();
            else continue;
            if (seen.insert(platform::text::lowercased(name)).second) names.push_back(name);
        }
    }
    platform::text::sortLocalizedCaseInsensitive(names);
    return names;
}

// Renders the whole note. sync hashes this text to detect changes, so any alteration to the
// wording or spacing here makes notes already filed count as outdated. The two spaces ending the
// header lines are Markdown's hard line break.
std::string ObsidianExport::note(const MeetingTranscript& transcript, const std::string& customer,
                                 bool includeTranscript) {
    std::string out = "**Kunde:** " + clean(customer) + "  \n";
    out += "**Datum:** " + TranscriptExporter::markdownDateFormat().string(transcript.startedAt) + "  \n";
    out += "**Dauer:** " + TranscriptExporter::timestamp(transcript.duration) + "  \n";
    std::vector<std::string> people = transcript.participants;
    // Sorted so that the stored order of the participants does not alter the text and, with it,
    // the digest.
    std::sort(people.begin(), people.end());
    out += "**Teilnehmer:** ";
    people = TranscriptLabels::people(people);
    for (std::size_t i = 0; i < people.size(); ++i) out += (i ? ", " : "") + people[i];
    out += "\n\n";
    if (transcript.summary) {
        const std::string summary = platform::text::trimmed(*transcript.summary);
        if (!summary.empty()) out += summary + "\n";
    }
    if (includeTranscript) {
        out += "\n## Transkript\n\n";
        for (const auto& turn : TranscriptExporter::turns(transcript.segments)) {
            out.append("**").append(turn.speaker).append("** _[").append(TranscriptExporter::timestamp(turn.start));
            out.append("]_\n\n").append(turn.text).append("\n\n");
        }
    }
    return out;
}

fs::path ObsidianExport::write(const MeetingTranscript& transcript, const std::string& customer, const fs::path& root,
                               bool includeTranscript) {
    std::error_code error;
    // Checked first because create_directories below would quietly build a new folder tree at a
    // path that no longer exists.
    if (!fs::is_directory(root, error))
        throw ExportError("The Obsidian folder " + root.string() +
                          " is not there any more. Choose it again in Settings \u203a Meetings.");
    const std::string cleaned = clean(customer);
    if (cleaned.empty()) throw ExportError("Enter the customer the note belongs to.");
    const fs::path target = resolve(root, cleaned, transcript.title, transcript.startedAt);
    fs::create_directories(target.parent_path(), error);
    if (error) throw fs::filesystem_error("create folder", target.parent_path(), error);
    platform::writeFileAtomically(target, note(transcript, cleaned, includeTranscript),
                                  platform::NewFileAccess::shared);
    return target;
}

// Finds the customers named in a title as whole words. Title and name are both framed by spaces,
// so "Nord" is found in " call with nord bau " but "Nor" is not. Names shorter than two characters
// after folding are skipped, as they would match by chance.
std::vector<std::string> ObsidianExport::matches(const std::string& title, const std::vector<std::string>& customers) {
    std::string key = " ";
    key.append(platform::text::joined(words(title), " ")).append(" ");
    std::vector<std::string> found;
    for (const auto& customer : customers) {
        const std::string needle = platform::text::joined(words(customer), " ");
        if (platform::text::graphemeCount(needle) < 2) continue;
        if (key.find(" " + needle + " ") != std::string::npos) found.push_back(customer);
    }
    std::vector<std::string> result;
    for (const auto& customer : found) {
        const std::string lower = platform::text::lowercased(customer);
        // Drops a name contained in a longer one that was also found: with "Nord" and "Nord Bau"
        // both matching, just "Nord Bau" is suggested.
        const bool inLonger = std::any_of(found.begin(), found.end(), [&](const std::string& other) {
            const std::string otherLower = platform::text::lowercased(other);
            return platform::text::graphemeCount(other) > platform::text::graphemeCount(customer) &&
                   otherLower != lower && otherLower.find(lower) != std::string::npos;
        });
        if (!inLonger) result.push_back(customer);
    }
    return result;
}

std::string ObsidianExport::digest(std::string_view text) {
    return platform::crypto::hexString(platform::crypto::sha256(text));
}

ObsidianExport::Outcome ObsidianExport::sync(const MeetingTranscript& transcript, ObsidianFiling& filing,
                                             const fs::path& root, bool includeTranscript,
                                             const std::optional<std::string>& customer, bool replace) {
    // Naming a customer lifts an earlier skip; without one, a skipped meeting stays unfiled.
    if (customer) filing.skipped = false;
    else if (filing.skipped) return Nothing{};
    // A meeting with no summary yet is not filed on its own, but an explicit customer files it
    // regardless.
    if (!customer && platform::text::trimmed(transcript.summary.value_or("")).empty()) return Nothing{};

    const auto suggestions = matches(transcript.title, customers(root));
    std::string chosen;
    // In order of preference: the customer given now, the one remembered, then a suggestion if it
    // is the only one. A candidate that cleans to nothing gives way to the next; with none left
    // the user has to choose.
    const std::string* candidates[] = {customer ? &*customer : nullptr, filing.customer ? &*filing.customer : nullptr,
                                       suggestions.size() == 1 ? &suggestions.front() : nullptr};
    for (const std::string* candidate : candidates) {
        if (!candidate) continue;
        chosen = clean(*candidate);
        if (!chosen.empty()) break;
    }
    if (chosen.empty()) return Choose{suggestions};

    const fs::path wanted = resolve(root, chosen, transcript.title, transcript.startedAt);
    const std::string text = note(transcript, chosen, includeTranscript);
    const std::string newDigest = digest(text);

    // The remembered path comes from the settings and may be stale or edited: only a note inside the
    // vault folder is ever read, moved or trashed.
    std::optional<fs::path> previous;
    std::optional<std::string> previousText;
    if (filing.path && isInside(*filing.path, root)) {
        previous = fs::path(*filing.path);
        previousText = readUTF8(*previous);
    }
    // Without a remembered digest nothing proves the text is unchanged, so it counts as the user's
    // own.
    const bool edited = previousText && (!filing.digest || *filing.digest != digest(*previousText));

    std::error_code error;
    fs::create_directories(wanted.parent_path(), error);
    if (error) return Failed{"Could not create the folder " + wanted.parent_path().string() + ": " + error.message()};

    // A name without a year is shared by the same title on the same day of other years, and the user
    // may have a note of their own there: only this meeting's own previous note is ever replaced.
    std::optional<fs::path> free;
    for (int number = 1; number <= 99 && !free; ++number) {
        const fs::path candidate = wanted.parent_path() / noteName(transcript.title, transcript.startedAt,
                                                                   platform::Calendar::current(), number);
        // symlink_status looks at the entry itself, so a link pointing nowhere still counts as
        // taken.
        const bool taken = fs::exists(fs::symlink_status(candidate, error));
        // The search starts at 1 on every pass. A note filed as " (2)" therefore keeps that name
        // while the plain one is held by another file, and moves back once it is free.
        if (!taken || (previousText && sameFile(*previous, candidate))) free = candidate;
    }
    if (!free) return Failed{"Every name for the note in " + wanted.parent_path().string() + " is taken."};
    const fs::path target = *free;

    const std::optional<std::string> customerBefore = filing.customer;
    // Records the filing only after the write succeeded, so a failure leaves `filing` pointing at
    // the earlier note. Exceptions end here as Failed.
    auto writeNote = [&]() -> Outcome {
        try {
            platform::writeFileAtomically(target, text, platform::NewFileAccess::shared);
        } catch (const std::exception& failure) {
            return Failed{failure.what()};
        }
        filing.customer = chosen;
        filing.path = target.string();
        filing.digest = newDigest;
        return Filed{chosen, target};
    };

    if (!previousText) return writeNote();
    const bool samePlace = sameFile(*previous, target);
    // An untouched note may be rewritten freely; an edited one only when the caller passes
    // `replace`.
    if (!edited || replace) {
        if (samePlace) {
            // Writing is skipped when file, digest and customer all match, so repeated passes do
            // not touch the note.
            if (!edited && filing.digest == newDigest && customerBefore == chosen) return Nothing{};
            return writeNote();
        }
        try {
            platform::moveToTrash(*previous);
        } catch (const std::exception&) {
            // A note that cannot be trashed stays; the new one is written all the same.
        }
        return writeNote();
    }
    // The edited note stays as it is. If the meeting still renders to the text last filed there is
    // nothing new to offer; otherwise Edited tells the caller, which can pass `replace` to
    // overwrite.
    if (samePlace) {
        filing.customer = chosen;
        if (filing.digest == newDigest) return Nothing{};
        return Edited{chosen, target};
    }
    // The user's edited text moves to the new place unchanged; nothing is overwritten on the way.
    if (::renameat2(AT_FDCWD, previous->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return Failed{"Could not move " + previous->string() + " to " + target.string() + ": " +
                      std::error_code(errno, std::generic_category()).message()};
    // The digest is deliberately not updated: it still describes the text last written here, so
    // the moved note keeps counting as edited.
    filing.customer = chosen;
    filing.path = target.string();
    return Filed{chosen, target};
}

}  // namespace LorvanCore
