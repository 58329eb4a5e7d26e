// The speakers a user without the speaker models reads at the end of a call, over meetings the generator
// draws rather than one call: 2-h meetings of three voices, 20-minute ones of two to five, and 2-h calls of
// three voices that repeat a conversation of three minutes, each fed through the live session the desktop
// composes at 120 times real time and finished as the stop finishes it (LiveSessionRoad.h). For every
// draw: the speakers found against its voices, the share of its labelled speech under a name not its
// voice's (after the best mapping of names onto voices), and the finish's memory. The draws come in sets
// that are reported apart: espeak-ng seeds the speaker pass may be set on, other espeak-ng seeds that
// report the goals, and flite's, festival's and the foreign voices (festival's Czech, Finnish and Catalan),
// held out, each family on its own. Each draw runs in a process of its own, so its memory is its own, two at
// a time unless told otherwise.
//
//   MeetingSpeakersBench [--direct] [--jobs N] [--family FAMILY] [tuning|reporting|held-out]
//                        [long|short|repeating|four-hours]
//   MeetingSpeakersBench draw FAMILY VOICES SECONDS SEED [direct] [gap=LONGEST] [loop=SECONDS] [cast=...]
//
// `--family` keeps the draws of one family (espeak, flite, festival or foreign). `four-hours`: the first seed
// of each set and family drawn for four hours, and the repeating call at 30 min and 4 h. `--direct` hands
// each draw's call track and speech spans to the acoustic diarizer itself, without the session: labels in a
// fraction of the time, and no memory figures. It hears the call as the session does, from two seconds in and
// for the call's length, its spans found from there; the goals are judged through the session all the same.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/testing/MeetingDraws.h"
#include "bench/LiveSessionRoad.h"

namespace {

using LorvanAudio::testing::DrawLength;
using LorvanAudio::testing::DrawSet;
using LorvanAudio::testing::MeetingDraw;

struct DrawResult {
    MeetingDraw draw;
    DrawSet set = DrawSet::reporting;
    std::string group;  // the set, family and kind of meeting it is reported under
    bool repeating = false;
    bool ran = false;
    std::size_t speakers = 0;
    double mislabelled = 0, labelled = 0, peak = 0, afterMB = 0, seconds = 0;
};

// One draw, in this process; prints its result as the last line.
int runDraw(const MeetingDraw& draw, bool direct) {
    const auto drawn = LorvanAudio::testing::drawnMeeting(draw);
    DrawResult result{draw};
    const auto began = std::chrono::steady_clock::now();
    std::vector<LorvanCore::SpeakerReconciler::Span> spans;
    if (direct) {
        // What the session hears of the call: its blocks from the stream's start on, its spans found from there.
        // Heard from the call's first sample, a 2-h call's first stretch had begun 1.8 s sooner, or its detector
        // had cut it at another pause, and the call had ended with other speakers than through the session.
        using namespace miravo::bench::live;
        auto meeting = drawn.meeting();
        const auto late = std::size_t(callLateBlocks * blockSamples);
        meeting.samples.resize(std::size_t(std::int64_t(draw.seconds * kRate) / blockSamples * blockSamples));
        std::vector<LorvanCore::SpeakerReconciler::Span> speech;
        if (meeting.samples.size() > late) {
            const auto lateMs = std::int64_t(double(late) / kRate * 1000);
            const auto heard = std::span<const float>(meeting.samples).subspan(late);
            for (const auto& span : LorvanAudio::testing::speechSpans(heard))
                speech.push_back({span.label, span.startMs + lateMs, span.endMs + lateMs});
        }
        std::fill_n(meeting.samples.begin(), std::min(late, meeting.samples.size()), 0.0f);
        LorvanAudio::AcousticWindowDiarizer diarizer(LorvanAudio::AcousticWindowDiarizer::defaultDiarizer(nullptr));
        spans = diarizer.cluster(meeting.samples, 0, speech, 16000);
    } else {
        const auto scratch = std::filesystem::absolute("meeting-speakers-bench-" + std::to_string(getpid()));
        miravo::bench::live::removeScratch(scratch);
        // A user without the speaker models, whose fetch of them fails at once.
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
        setenv("REGISTRY_URL", "http://127.0.0.1:9", 1);
        auto track = std::make_shared<miravo::bench::live::StreamedTrack>(drawn.track);
        const auto finish = miravo::bench::live::liveSessionMemory(
            scratch, std::make_shared<miravo::bench::live::FixedWords>(), "a recogniser of no cost",
            [track](std::vector<float>& block, std::int64_t first) { (*track)(block, first); },
            draw.description().c_str(), draw.seconds);
        miravo::bench::live::removeScratch(scratch);
        spans = finish.spans;
        result.peak = finish.peak;
        result.afterMB = finish.afterMB;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const auto score = LorvanAudio::testing::scoreDraw(drawn.truth, spans);
    std::printf("draw-result %zu %.5f %.5f %.4f %.1f %.1f\n", score.speakers, score.mislabelled, score.labelled,
                result.peak, result.afterMB, result.seconds);
    return 0;
}

// Runs one draw in a child process of this program and reads its result line.
void runChild(DrawResult& result, bool direct) {
    const auto& d = result.draw;
    char command[512];
    std::string options = direct ? " direct" : "";
    if (d.loopSeconds > 0) options += " loop=" + std::to_string(d.loopSeconds);
    if (!d.cast.empty()) options += " 'cast=" + d.cast + "'";
    std::snprintf(command, sizeof command, "'%s' draw %s %d %.0f %u%s 2>&1",
                  std::filesystem::read_symlink("/proc/self/exe").c_str(), LorvanAudio::testing::familyName(d.family), d.voices,
                  d.seconds, d.seed, options.c_str());
    FILE* pipe = popen(command, "r");
    if (!pipe) return;
    char line[2048];
    std::string last;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::string_view(line).starts_with("draw-result ")) last = line;
        else if (!std::string_view(line).starts_with("draw-result")) std::fputs(line, stderr);
    }
    const int status = pclose(pipe);
    if (last.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
    result.ran = std::sscanf(last.c_str(), "draw-result %zu %lf %lf %lf %lf %lf", &result.speakers,
                             &result.mislabelled, &result.labelled, &result.peak, &result.afterMB,
                             &result.seconds) == 6;
}

const char* setName(DrawSet set) {
    switch (set) {
        case DrawSet::tuning:
            return "tuning";
        case DrawSet::reporting:
            return "reporting";
        case DrawSet::heldOut:
            return "held out";
    }
    return "";
}

const char* familyShown(MeetingDraw::Family family) {
    return family == MeetingDraw::Family::espeak ? "espeak-ng" : LorvanAudio::testing::familyName(family);
}

std::string lengthName(const MeetingDraw& draw) {
    if (!draw.cast.empty()) return "the repeating call";
    char text[96];
    if (draw.loopSeconds > 0)
        std::snprintf(text, sizeof text, "%.0f-h calls of %d voices repeating %.0f min", draw.seconds / 3600,
                      draw.voices, draw.loopSeconds / 60);
    else if (draw.seconds > 3600)
        std::snprintf(text, sizeof text, "%.0f-h meetings of %d voices", draw.seconds / 3600, draw.voices);
    else
        std::snprintf(text, sizeof text, "%.0f-minute meetings of 2-5 voices", draw.seconds / 60);
    return text;
}

struct Summary {
    int draws = 0, exact = 0, farOff = 0, failed = 0;
    // afterMB: the most that stayed resident (below what the recording held, it is negative).
    double median = 0, worst = 0, peak = 0, afterMB = -std::numeric_limits<double>::infinity();
};

Summary summarise(const std::vector<const DrawResult*>& results) {
    Summary s;
    std::vector<double> shares;
    for (const auto* r : results) {
        ++s.draws;
        if (!r->ran) {
            ++s.failed;
            continue;
        }
        const int off = std::abs(int(r->speakers) - r->draw.voices);
        s.exact += off == 0;
        s.farOff += off > 1;
        shares.push_back(r->mislabelled);
        s.peak = std::max(s.peak, r->peak);
        s.afterMB = std::max(s.afterMB, r->afterMB);
    }
    if (!shares.empty()) {
        std::sort(shares.begin(), shares.end());
        const std::size_t n = shares.size();
        s.median = n % 2 ? shares[n / 2] : (shares[n / 2 - 1] + shares[n / 2]) / 2;
        s.worst = shares.back();
    }
    return s;
}

// Speakers exact in 95 % of the draws (every draw of a set of ten), never off by more than one, the
// mislabelled share's median within a tenth and its worst within a fifth (a call that repeats itself: within
// 2 %); the finish's peak within 1.2 of the call track over what the recording held, and what it held
// given back to within 20 MB.
bool meetsGoals(const Summary& s, bool repeating, bool direct) {
    return s.failed == 0 && s.exact * 20 >= s.draws * 19 && s.farOff == 0 && s.median <= 0.10 &&
           s.worst <= (repeating ? 0.02 : 0.20) && (direct || (s.peak <= 1.2 && s.afterMB <= 20));
}

DrawResult planned(const MeetingDraw& draw, DrawSet set) {
    DrawResult r{draw, set};
    r.repeating = draw.loopSeconds > 0;
    r.group = std::string(setName(set)) + " (" + familyShown(draw.family) + "), " + lengthName(draw);
    return r;
}

// Each set's draws of the asked lengths, under their groups.
void plan(std::vector<DrawResult>& results, DrawSet set, DrawLength length) {
    for (const auto& draw : LorvanAudio::testing::meetingDraws(set, length)) results.push_back(planned(draw, set));
}

// The first draw of every set and family at four hours, and the repeating call at 30 min and 4 h.
void planFourHours(std::vector<DrawResult>& results, const std::vector<DrawSet>& sets) {
    for (auto set : sets)
        for (auto length : {DrawLength::twoHours, DrawLength::repeating}) {
            std::vector<MeetingDraw::Family> seen;
            for (auto draw : LorvanAudio::testing::meetingDraws(set, length)) {
                if (!draw.cast.empty() ||
                    std::find(seen.begin(), seen.end(), draw.family) != seen.end())
                    continue;
                seen.push_back(draw.family);
                draw.seconds = 4 * 3600;
                results.push_back(planned(draw, set));
            }
        }
    if (std::find(sets.begin(), sets.end(), DrawSet::reporting) == sets.end()) return;
    for (double seconds : {1800.0, 4 * 3600.0}) {
        auto r = planned(LorvanAudio::testing::repeatingCall(seconds), DrawSet::reporting);
        r.group += seconds > 3600 ? " at 4 h" : " at 30 min";
        results.push_back(std::move(r));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string_view(argv[1]) == "draw") {
        MeetingDraw draw;
        const auto family = LorvanAudio::testing::familyNamed(argv[2]);
        if (!family) {
            std::fprintf(stderr, "unknown family %s (espeak, flite, festival or foreign)\n", argv[2]);
            return 2;
        }
        draw.family = *family;
        draw.voices = std::atoi(argv[3]);
        draw.seconds = std::atof(argv[4]);
        draw.seed = std::uint32_t(std::strtoul(argv[5], nullptr, 10));
        bool direct = false;
        for (int i = 6; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "direct") direct = true;
            else if (a.starts_with("gap=")) draw.longestGap = std::atof(argv[i] + 4);
            else if (a.starts_with("loop=")) draw.loopSeconds = std::atof(argv[i] + 5);
            else if (a.starts_with("cast=")) draw.cast = argv[i] + 5;
        }
        return runDraw(draw, direct);
    }
    bool direct = false, fourHours = false;
    std::string onlyFamily;
    // Two at a time: a 2-h draw's process holds its call track twice over at its finish.
    int jobs = 2;
    std::vector<DrawSet> sets;
    std::vector<DrawLength> lengths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--direct") direct = true;
        else if (a == "--jobs" && i + 1 < argc) jobs = std::clamp(std::atoi(argv[++i]), 1, 4);
        else if (a == "--family" && i + 1 < argc) {
            onlyFamily = argv[++i];
            if (!LorvanAudio::testing::familyNamed(onlyFamily)) {
                std::fprintf(stderr, "unknown family %s (espeak, flite, festival or foreign)\n", argv[i]);
                return 2;
            }
        } else if (a == "tuning") sets.push_back(DrawSet::tuning);
        else if (a == "reporting") sets.push_back(DrawSet::reporting);
        else if (a == "held-out") sets.push_back(DrawSet::heldOut);
        else if (a == "long") lengths.push_back(DrawLength::twoHours);
        else if (a == "short") lengths.push_back(DrawLength::twentyMinutes);
        else if (a == "repeating") lengths.push_back(DrawLength::repeating);
        else if (a == "four-hours") fourHours = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (sets.empty()) sets = {DrawSet::tuning, DrawSet::reporting, DrawSet::heldOut};
    if (lengths.empty() && !fourHours)
        lengths = {DrawLength::twoHours, DrawLength::twentyMinutes, DrawLength::repeating};
    std::vector<DrawResult> planned;
    for (auto set : sets)
        for (auto length : lengths) plan(planned, set, length);
    if (fourHours) planFourHours(planned, sets);
    if (!onlyFamily.empty())
        std::erase_if(planned, [&](const DrawResult& r) {
            return onlyFamily != LorvanAudio::testing::familyName(r.draw.family);
        });
    if (planned.empty()) {
        std::fprintf(stderr, "no draws of the family %s in the asked sets\n", onlyFamily.c_str());
        return 2;
    }
    std::vector<DrawResult> results;
    for (auto& r : planned) {
        if (LorvanAudio::testing::meetingGeneratorAvailable(r.draw.family)) {
            results.push_back(std::move(r));
            continue;
        }
        std::fprintf(stderr,
                     "%s: the generator cannot render these voices here (scripts/bootstrap installs "
                     "espeak-ng, festival and its voices and ffmpeg with its flite source)\n",
                     r.group.c_str());
        return 1;
    }
    // The long draws first, so the short ones fill the last places.
    std::stable_sort(results.begin(), results.end(),
                     [](const DrawResult& a, const DrawResult& b) { return a.draw.seconds > b.draw.seconds; });
    std::mutex lock;
    std::size_t next = 0;
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (;;) {
                DrawResult* r;
                {
                    std::lock_guard guard(lock);
                    if (next == results.size()) return;
                    r = &results[next++];
                }
                runChild(*r, direct);
                std::lock_guard guard(lock);
                if (r->ran)
                    std::printf("%-24s %-44s %zu speakers for %d voices, %5.1f %% mislabelled (%.0f %% labelled), "
                                "peak %.2f, after %+.0f MB, %.0f s\n",
                                setName(r->set), r->draw.description().c_str(), r->speakers, r->draw.voices,
                                100 * r->mislabelled, 100 * r->labelled, r->peak, r->afterMB, r->seconds);
                else
                    std::printf("%-24s %-44s did not finish\n", setName(r->set), r->draw.description().c_str());
                std::fflush(stdout);
            }
        });
    for (auto& w : workers) w.join();

    std::vector<std::string> groups;
    for (const auto& r : results)
        if (std::find(groups.begin(), groups.end(), r.group) == groups.end()) groups.push_back(r.group);
    std::string headline;
    double worst = 0;
    bool met = true;
    for (const auto& group : groups) {
        std::vector<const DrawResult*> of;
        for (const auto& r : results)
            if (r.group == group) of.push_back(&r);
        const auto s = summarise(of);
        std::printf("%s: speakers exact in %d of %d, off by more than one in %d; mislabelled median %.1f %%, worst "
                    "%.1f %%; peak %.2f, after %+.0f MB at worst%s\n",
                    group.c_str(), s.exact, s.draws, s.farOff, 100 * s.median, 100 * s.worst, s.peak, s.afterMB,
                    s.failed ? " (some did not finish)" : "");
        // The tuning seeds say what was set; the goals are judged on the others.
        if (of.front()->set == DrawSet::tuning) continue;
        met = met && meetsGoals(s, of.front()->repeating, direct);
        worst = std::max(worst, s.worst);
        if (!headline.empty()) headline += "; ";
        char part[300];
        std::snprintf(part, sizeof part, "%s exact %d/%d, median %.1f %%, peak %.2f, after %+.0f MB", group.c_str(),
                      s.exact, s.draws, 100 * s.median, s.peak, s.afterMB);
        headline += part;
    }
    if (headline.empty()) headline = "tuning seeds only, which judge no goal";
    std::printf(
        "meeting-speakers: %.1f %% mislabelled at worst (%s; goals: speakers exact in 95 %% of the draws and never "
        "off by more than one, mislabelled median <= 10 %% and worst <= 20 %% (calls that repeat: <= 2 %%), peak "
        "<= 1.2 of the call track, resident after within 20 MB of before)\n",
        100 * worst, headline.c_str());
    return met ? 0 : 1;
}
