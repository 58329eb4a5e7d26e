// The speakers a user without the speaker models reads at the end of a call, over meetings the generator
// draws rather than one call: 2-h meetings of three voices and 20-minute ones of two to five, each fed
// through the live session the desktop composes at 120 times real time and finished as the stop finishes
// it (LiveSessionRoad.h). For every draw: the speakers found against its voices, the share of its
// labelled speech under a name not its voice's (after the best mapping of names onto voices), and the
// finish's memory. The draws come in three sets that are reported apart: espeak-ng seeds the speaker pass
// may be set on, other espeak-ng seeds that report the goals, and flite's voices, held out. Each draw runs
// in a process of its own, so its memory is its own, four at a time at most.
//
//   MeetingSpeakersBench [--direct] [--jobs N] [tuning|reporting|held-out] [long|short]
//   MeetingSpeakersBench draw FAMILY VOICES SECONDS SEED [direct] [gap=LONGEST]
//
// `--direct` hands each draw's call track and speech spans to the acoustic diarizer itself, without the
// session: the same labels in a fraction of the time, and no memory figures.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/Files/AudioFileReader.h"
#include "audio/Speakers/AcousticWindowDiarizer.h"
#include "audio/testing/MeetingDraws.h"
#include "bench/LiveSessionRoad.h"

namespace {

using LorvanAudio::testing::DrawSet;
using LorvanAudio::testing::MeetingDraw;

struct DrawResult {
    MeetingDraw draw;
    DrawSet set = DrawSet::reporting;
    bool ran = false;
    std::size_t speakers = 0;
    double mislabelled = 0, labelled = 0, peak = 0, after = 0, seconds = 0;
};

// The call track of a drawn meeting, read from its file a minute at a time as the feeder asks for it.
class StreamedTrack {
public:
    explicit StreamedTrack(std::filesystem::path file) : file_(std::move(file)) {}
    void operator()(std::vector<float>& block, std::int64_t firstSample) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::int64_t n = firstSample + std::int64_t(i);
            if (n < chunkStart_ || n >= chunkStart_ + std::int64_t(chunk_.size())) load(n);
            const std::int64_t at = n - chunkStart_;
            block[i] = at >= 0 && at < std::int64_t(chunk_.size()) ? chunk_[std::size_t(at)] : 0.0f;
        }
    }

private:
    void load(std::int64_t from) {
        constexpr double chunkSeconds = 60;
        chunkStart_ = from;
        chunk_ = LorvanAudio::AudioFileReader::samples(file_, 16000, double(from) / 16000, chunkSeconds);
        if (chunk_.empty()) chunk_.assign(std::size_t(chunkSeconds * 16000), 0.0f);
    }
    std::filesystem::path file_;
    std::int64_t chunkStart_ = 0;
    std::vector<float> chunk_;
};

// One draw, in this process; prints its result as the last line.
int runDraw(const MeetingDraw& draw, bool direct) {
    const auto drawn = LorvanAudio::testing::drawnMeeting(draw);
    DrawResult result{draw};
    const auto began = std::chrono::steady_clock::now();
    std::vector<LorvanCore::SpeakerReconciler::Span> spans;
    if (direct) {
        const auto meeting = drawn.meeting();
        LorvanAudio::AcousticWindowDiarizer diarizer(LorvanAudio::AcousticWindowDiarizer::defaultDiarizer(nullptr));
        spans = diarizer.cluster(meeting.samples, 0, LorvanAudio::testing::speechSpans(meeting), 16000);
    } else {
        const auto scratch = std::filesystem::absolute("meeting-speakers-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(scratch);
        // A user without the speaker models, whose fetch of them fails at once.
        setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
        setenv("REGISTRY_URL", "http://127.0.0.1:9", 1);
        auto track = std::make_shared<StreamedTrack>(drawn.track);
        const auto finish = miravo::bench::live::liveSessionMemory(
            scratch, std::make_shared<miravo::bench::live::FixedWords>(), "a recogniser of no cost",
            [track](std::vector<float>& block, std::int64_t first) { (*track)(block, first); },
            draw.description().c_str(), draw.seconds);
        std::filesystem::remove_all(scratch);
        spans = finish.spans;
        result.peak = finish.peak;
        result.after = finish.after;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const auto score = LorvanAudio::testing::scoreDraw(drawn.truth, spans);
    std::printf("draw-result %zu %.5f %.5f %.4f %.4f %.1f\n", score.speakers, score.mislabelled, score.labelled,
                result.peak, result.after, result.seconds);
    return 0;
}

const char* familyArgument(MeetingDraw::Family family) {
    return family == MeetingDraw::Family::espeak ? "espeak" : "flite";
}

// Runs one draw in a child process of this program and reads its result line.
void runChild(DrawResult& result, bool direct) {
    const auto& d = result.draw;
    char command[512];
    std::snprintf(command, sizeof command, "'%s' draw %s %d %.0f %u%s 2>&1",
                  std::filesystem::read_symlink("/proc/self/exe").c_str(), familyArgument(d.family), d.voices,
                  d.seconds, d.seed, direct ? " direct" : "");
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
                             &result.mislabelled, &result.labelled, &result.peak, &result.after,
                             &result.seconds) == 6;
}

const char* setName(DrawSet set) {
    switch (set) {
        case DrawSet::tuning:
            return "tuning (espeak-ng)";
        case DrawSet::reporting:
            return "reporting (espeak-ng)";
        case DrawSet::heldOut:
            return "held out (flite)";
    }
    return "";
}

struct Summary {
    int draws = 0, exact = 0, farOff = 0, failed = 0;
    double median = 0, worst = 0, peak = 0, after = 0;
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
        s.after = std::max(s.after, r->after);
    }
    if (!shares.empty()) {
        std::sort(shares.begin(), shares.end());
        const std::size_t n = shares.size();
        s.median = n % 2 ? shares[n / 2] : (shares[n / 2 - 1] + shares[n / 2]) / 2;
        s.worst = shares.back();
    }
    return s;
}

bool meetsGoals(const Summary& s, bool direct) {
    return s.failed == 0 && s.exact * 10 >= s.draws * 9 && s.farOff == 0 && s.median <= 0.10 && s.worst <= 0.20 &&
           (direct || (s.peak <= 1.3 && s.after <= 1.2));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::string_view(argv[1]) == "draw") {
        MeetingDraw draw;
        draw.family = std::string_view(argv[2]) == "flite" ? MeetingDraw::Family::flite : MeetingDraw::Family::espeak;
        draw.voices = std::atoi(argv[3]);
        draw.seconds = std::atof(argv[4]);
        draw.seed = std::uint32_t(std::strtoul(argv[5], nullptr, 10));
        bool direct = false;
        for (int i = 6; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "direct") direct = true;
            else if (a.starts_with("gap=")) draw.longestGap = std::atof(argv[i] + 4);
        }
        return runDraw(draw, direct);
    }
    bool direct = false;
    int jobs = std::clamp(int(std::thread::hardware_concurrency()) / 4, 1, 4);
    std::vector<DrawSet> sets;
    std::vector<bool> lengths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--direct") direct = true;
        else if (a == "--jobs" && i + 1 < argc) jobs = std::clamp(std::atoi(argv[++i]), 1, 4);
        else if (a == "tuning") sets.push_back(DrawSet::tuning);
        else if (a == "reporting") sets.push_back(DrawSet::reporting);
        else if (a == "held-out") sets.push_back(DrawSet::heldOut);
        else if (a == "long") lengths.push_back(true);
        else if (a == "short") lengths.push_back(false);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (sets.empty()) sets = {DrawSet::tuning, DrawSet::reporting, DrawSet::heldOut};
    if (lengths.empty()) lengths = {true, false};
    std::vector<DrawResult> results;
    for (auto set : sets) {
        const auto family = set == DrawSet::heldOut ? MeetingDraw::Family::flite : MeetingDraw::Family::espeak;
        if (!LorvanAudio::testing::meetingGeneratorAvailable(family)) {
            std::fprintf(stderr, "%s: the generator cannot render these voices here (scripts/bootstrap installs "
                                 "espeak-ng and ffmpeg with its flite source)\n", setName(set));
            continue;
        }
        for (bool isLong : lengths)
            for (const auto& draw : LorvanAudio::testing::meetingDraws(set, isLong)) results.push_back({draw, set});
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
                    std::printf("%-22s %-34s %zu speakers for %d voices, %5.1f %% mislabelled (%.0f %% labelled), "
                                "peak %.2f, after %.2f, %.0f s\n",
                                setName(r->set), r->draw.description().c_str(), r->speakers, r->draw.voices,
                                100 * r->mislabelled, 100 * r->labelled, r->peak, r->after, r->seconds);
                else
                    std::printf("%-22s %-34s did not finish\n", setName(r->set), r->draw.description().c_str());
                std::fflush(stdout);
            }
        });
    for (auto& w : workers) w.join();

    std::string headline;
    double worst = 0;
    bool met = true;
    for (auto set : sets)
        for (bool isLong : lengths) {
            std::vector<const DrawResult*> of;
            for (const auto& r : results)
                if (r.set == set && (r.draw.seconds > 3600) == isLong) of.push_back(&r);
            if (of.empty()) continue;
            const auto s = summarise(of);
            char line[400];
            std::snprintf(line, sizeof line,
                          "%s, %s: speakers exact in %d of %d, off by more than one in %d; mislabelled median %.1f "
                          "%%, worst %.1f %%; peak %.2f, after %.2f at worst%s",
                          setName(set), isLong ? "2-h meetings of 3 voices" : "20-minute meetings of 2-5 voices",
                          s.exact, s.draws, s.farOff, 100 * s.median, 100 * s.worst, s.peak, s.after,
                          s.failed ? " (some did not finish)" : "");
            std::printf("%s\n", line);
            // The tuning seeds say what was set; the goals are judged on the others.
            if (set == DrawSet::tuning) continue;
            met = met && meetsGoals(s, direct);
            worst = std::max(worst, s.worst);
            if (!headline.empty()) headline += "; ";
            char part[200];
            std::snprintf(part, sizeof part, "%s %s exact %d/%d, median %.1f %%, peak %.2f, after %.2f",
                          set == DrawSet::heldOut ? "held out" : "reporting", isLong ? "2 h" : "20 min", s.exact,
                          s.draws, 100 * s.median, s.peak, s.after);
            headline += part;
        }
    if (headline.empty()) headline = "tuning seeds only, which judge no goal";
    std::printf(
        "meeting-speakers: %.1f %% mislabelled at worst (%s; goals: speakers exact in 9 of 10 and never off by "
        "more than one, mislabelled median <= 10 %% and worst <= 20 %%, peak <= 1.3 of the call track, <= 1.2 "
        "resident after)\n",
        100 * worst, headline.c_str());
    return met ? 0 : 1;
}
