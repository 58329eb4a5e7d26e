/*
 * Turns the description of a synthetic meeting into a rendered one on disk, and scores speaker
 * labels against its known truth. A draw's parameters and a hash of the generator script name a
 * folder; drawnMeeting() renders into it only when its turns.txt is absent, then loads the truth
 * and turns from it. scoreDraw() works on the loaded truth alone and touches no files.
 * meetingDraws() lists the draws of a set, and rendering waits until one of them is passed to
 * drawnMeeting().
 */
#include "audio/testing/MeetingDraws.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "audio/Files/AudioFileReader.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/process/ChildProcess.h"

namespace LorvanAudio::testing {

namespace {

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    // The unsigned char keeps bytes above 127 from being sign-extended into the upper half of the
    // hash. The result ends up in folder names, so changing this arithmetic makes every draw
    // render again.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::filesystem::path generatorScript() {
    return std::filesystem::path(platform::testing::sourceTree()) / "audio" / "testing" / "make_meeting.py";
}

// The generator's own text, hashed into every folder name: a changed generator draws afresh.
std::string generatorVersion() {
    // The script is read from the source tree on each call, so an edit to it takes effect without
    // a rebuild.
    std::ifstream in(generatorScript(), std::ios::binary);
    if (!in) throw std::runtime_error("the meeting generator " + generatorScript().string() + " cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(fnv1a(text)));
    // Eight of the sixteen hex digits, the upper half of the hash, keep the folder name short.
    return std::string(out, 8);
}

std::filesystem::path drawFolder(const MeetingDraw& draw) {
    // These parts stay empty at their defaults, so a plain draw is named like
    // "espeak-3v-180s-seed1-" plus the version. A new field that changes the rendering must show
    // up in the name too, or draws that differ only in it would share one folder.
    char gaps[32] = "", loop[32] = "", cast[32] = "";
    if (draw.longestGap != 3) std::snprintf(gaps, sizeof gaps, "-gap%.2f", draw.longestGap);
    if (draw.loopSeconds > 0) std::snprintf(loop, sizeof loop, "-loop%.0f", draw.loopSeconds);
    // The cast holds commas, colons and plus signs, so its hash goes into the name instead. The
    // shift leaves 32 bits, which is exactly eight hex digits.
    if (!draw.cast.empty())
        std::snprintf(cast, sizeof cast, "-cast%08llx", static_cast<unsigned long long>(fnv1a(draw.cast) >> 32));
    char name[160];
    std::snprintf(name, sizeof name, "%s-%dv-%.0fs-seed%u%s%s%s-%s", familyName(draw.family), draw.voices,
                  draw.seconds, draw.seed, gaps, loop, cast, generatorVersion().c_str());
    return std::filesystem::path(AUDIO_MEETING_DRAWS) / name;
}

void render(const MeetingDraw& draw, const std::filesystem::path& folder) {
    // The first seven arguments go by position, so their order has to match what the script
    // expects; the optional ones after them carry a key.
    std::vector<std::string> arguments{generatorScript().string(), familyName(draw.family),
                                       std::to_string(draw.voices), std::to_string(draw.seconds),
                                       std::to_string(draw.seed), folder.string(),
                                       std::to_string(draw.longestGap)};
    if (draw.loopSeconds > 0) arguments.push_back("loop=" + std::to_string(draw.loopSeconds));
    if (!draw.cast.empty()) arguments.push_back("cast=" + draw.cast);
    // The generator renames its folder into place only once everything in it is written.
    platform::ChildProcess::launch("/usr/bin/python3", arguments, {})->waitUntilExit();
    // Success is judged by the file, not by the exit status: turns.txt is also what drawnMeeting()
    // looks for before it reuses a folder.
    if (std::filesystem::exists(folder / "turns.txt")) return;
    std::string command = "/usr/bin/python3";
    for (const auto& a : arguments) command += " " + a;
    throw std::runtime_error("the meeting generator wrote no meeting; run it by hand to see why: " + command);
}

std::vector<std::uint8_t> readTruth(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + " cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The turns as the generator wrote them: "voice startMs endMs" a line.
std::vector<VoiceMeeting::Turn> readTurns(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file.string() + " cannot be read");
    // Reading ends at the first field that is not a number or at the end of the file; an empty
    // file gives no turns.
    std::vector<VoiceMeeting::Turn> turns;
    VoiceMeeting::Turn turn;
    while (in >> turn.speaker >> turn.startMs >> turn.endMs) turns.push_back(turn);
    return turns;
}

}  // namespace

const char* familyName(MeetingDraw::Family family) {
    switch (family) {
        case MeetingDraw::Family::espeak:
            return "espeak";
        case MeetingDraw::Family::flite:
            return "flite";
        case MeetingDraw::Family::festival:
            return "festival";
        case MeetingDraw::Family::foreign:
            return "foreign";
    }
    // Reached only by a value outside the enum, so that callers never get a null pointer for their
    // format strings.
    return "espeak";
}

std::optional<MeetingDraw::Family> familyNamed(std::string_view name) {
    for (auto family : {MeetingDraw::Family::espeak, MeetingDraw::Family::flite, MeetingDraw::Family::festival,
                        MeetingDraw::Family::foreign})
        if (name == familyName(family)) return family;
    return std::nullopt;
}

std::string MeetingDraw::description() const {
    char out[96];
    // A named cast is described without voice count and seed, and the loop clause below is left
    // out for it as well, because "repeating" already says so.
    if (!cast.empty()) std::snprintf(out, sizeof out, "the repeating call %.0f s", seconds);
    else std::snprintf(out, sizeof out, "%s %d voices %.0f s seed %u", familyName(family), voices, seconds, seed);
    std::string text = out;
    if (longestGap != 3) {
        std::snprintf(out, sizeof out, ", gaps up to %.2f s", longestGap);
        text += out;
    }
    if (loopSeconds > 0 && cast.empty()) {
        std::snprintf(out, sizeof out, ", %.0f s looped", loopSeconds);
        text += out;
    }
    return text;
}

MeetingDraw repeatingCall(double seconds) {
    MeetingDraw call{MeetingDraw::Family::espeak, 3, seconds, 1};
    // The three entries of the cast match the voice count of 3 given above.
    call.loopSeconds = 180;
    call.cast = "en-us+m3:38:165,en-gb+f2:62:178,en-gb-scotland+m7:28:150";
    return call;
}

bool meetingGeneratorAvailable(MeetingDraw::Family family) {
    // The answers are macros fixed at compile time; nothing is looked up when this runs.
    switch (family) {
        case MeetingDraw::Family::espeak:
            return AUDIO_MEETING_ESPEAK;
        case MeetingDraw::Family::flite:
            return AUDIO_MEETING_FLITE;
        case MeetingDraw::Family::festival:
            return AUDIO_MEETING_FESTIVAL;
        case MeetingDraw::Family::foreign:
            return AUDIO_MEETING_FOREIGN;
    }
    return false;
}

DrawnMeeting drawnMeeting(const MeetingDraw& draw) {
    const auto folder = drawFolder(draw);
    if (!std::filesystem::exists(folder / "turns.txt")) render(draw, folder);
    // Only the path of the track is stored here; the audio is read when meeting() is called.
    return {draw, folder / "meeting.wav", readTruth(folder / "truth.u8"), readTurns(folder / "turns.txt")};
}

VoiceMeeting DrawnMeeting::meeting() const {
    return {AudioFileReader::samples(track, 16000, 0, std::nullopt), turns};
}

DrawScore scoreDraw(const std::vector<std::uint8_t>& truth,
                    const std::vector<LorvanCore::SpeakerReconciler::Span>& labelled) {
    // One voice for each bit of a truth byte.
    constexpr int voices = 8;
    std::map<std::string, std::size_t> index;
    // A label seen before keeps its number, so the numbers run without holes and can serve as row
    // indices: "B", "A", "B" gives B 0 and A 1.
    for (const auto& span : labelled) index.emplace(span.label, index.size());
    // 10-ms frames of each label on each voice, counted once per frame even where spans overlap.
    std::vector<std::vector<double>> frames(index.size(), std::vector<double>(voices, 0));
    std::vector<bool> counted(truth.size(), false);
    double speech = 0, total = 0;
    for (std::uint8_t who : truth) speech += who != 0;
    for (const auto& span : labelled) {
        // Times are rounded to the nearest frame and the end is exclusive: 14 ms to 36 ms covers
        // frames 1 to 3. Negative times become frame 0, and an end past the truth is cut to its
        // length.
        const auto from = std::size_t(std::max<std::int64_t>(0, (span.startMs + 5) / 10));
        const auto to = std::min(truth.size(), std::size_t(std::max<std::int64_t>(0, (span.endMs + 5) / 10)));
        for (std::size_t f = from; f < to; ++f) {
            // Where spans overlap, the one that comes first in the list gets the frame.
            if (truth[f] == 0 || counted[f]) continue;
            counted[f] = true;
            total += 1;
            // A frame with two voices adds to both columns but only once to the total. As a label
            // is mapped to one voice at most, the frame can still be matched only once.
            for (int v = 0; v < voices; ++v)
                if (truth[f] & (1u << v)) frames[index.at(span.label)][std::size_t(v)] += 1;
        }
    }
    // The best one-to-one mapping of labels onto voices (a label may map to nobody), over the sets of
    // voices already taken.
    std::vector<double> best(1u << voices, -1);
    best[0] = 0;
    for (const auto& row : frames) {
        // The copy is the case where this label maps to nobody. Reading from best while writing to
        // next keeps one label from taking two voices.
        auto next = best;
        for (std::size_t taken = 0; taken < best.size(); ++taken) {
            if (best[taken] < 0) continue;
            for (int v = 0; v < voices; ++v) {
                if (taken & (1u << v)) continue;
                auto& into = next[taken | (1u << v)];
                // With rows {60, 40} and {50, 0}, the first label alone would prefer voice 0, but
                // 40 + 50 = 90 beats 60 + 0. Of 150 labelled frames, 90 match and 0.4 is
                // mislabelled.
                into = std::max(into, best[taken] + row[std::size_t(v)]);
            }
        }
        best = std::move(next);
    }
    const double matched = *std::max_element(best.begin(), best.end());
    // Without any labelled speech the mislabelled share is 0, so it means something only beside
    // the labelled share. Labels that cover no speech still count as speakers.
    return {index.size(), total > 0 ? 1 - matched / total : 0, speech > 0 ? total / speech : 0};
}

std::vector<MeetingDraw> meetingDraws(DrawSet set, DrawLength length) {
    // The tuning seeds count from 101 (calls that repeat: 201), the others from 1; they never meet. The
    // tuning seeds from 111 on were drawn later, for more meetings showing how voices alike are told apart.
    std::vector<std::uint32_t> seeds;
    auto add = [&seeds](std::uint32_t first, std::uint32_t last) {
        for (auto seed = first; seed <= last; ++seed) seeds.push_back(seed);
    };
    const bool longMeetings = length == DrawLength::twoHours;
    if (length == DrawLength::repeating) {
        if (set == DrawSet::tuning) add(201, 205);
        else add(1, set == DrawSet::heldOut ? 3 : 5);
    } else if (set == DrawSet::tuning) {
        add(101, longMeetings ? 105 : 110);
        add(111, longMeetings ? 140 : 130);
    } else {
        // Only the held-out two-hour set stops at 5; the other sets reaching this line have ten
        // seeds.
        add(1, longMeetings && set == DrawSet::heldOut ? 5 : 10);
    }
    std::vector<MeetingDraw::Family> families{MeetingDraw::Family::espeak};
    if (set == DrawSet::heldOut)
        families = {MeetingDraw::Family::flite, MeetingDraw::Family::festival, MeetingDraw::Family::foreign};
    std::vector<MeetingDraw> draws;
    for (auto family : families)
        for (auto seed : seeds) {
            if (length == DrawLength::twentyMinutes) {
                // festival's families have four voices each to draw from.
                const int voices = 2 + int(seed % 4);
                const bool four = family == MeetingDraw::Family::festival || family == MeetingDraw::Family::foreign;
                draws.push_back({family, four ? std::min(voices, 4) : voices, 20 * 60, seed});
                continue;
            }
            MeetingDraw draw{family, 3, 2 * 3600, seed};
            if (length == DrawLength::repeating) draw.loopSeconds = 180;
            draws.push_back(draw);
        }
    // This call shares family, voices, length, loop and seed with the first reporting draw; only
    // its cast gives it a folder of its own.
    if (set == DrawSet::reporting && length == DrawLength::repeating) draws.push_back(repeatingCall(2 * 3600));
    return draws;
}

}  // namespace LorvanAudio::testing
