// echo-calls: the echo cancellers over simulated 76-s calls in four rooms (make_echo_calls.sh): the far end
// alone, the local talker alone while the far end is silent, both, then another far-end voice alone. The
// offline canceller over the whole tracks, the live one in 20 ms blocks, and libspeexdsp's canceller (frame
// 160, tail 8192, no preprocessor), each scored by measure_echo_call.py. The headline is the worst margin
// to libspeexdsp over rooms, roads and measures, on flite's voices (the set the canceller is tuned on) and on
// espeak-ng's (held out: nothing is fitted to them).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "audio/Echo/EchoCanceller.h"
#include "audio/testing/EchoCalls.h"
#include "bench/BenchReport.h"
#include "bench/EchoCancellerRuns.h"

namespace {

using namespace LorvanAudio;
using testing::EchoCall;

// The order is fixed: main reads index 2 as the libspeexdsp reference, and the outputs built in
// calls follow the same order. The names also serve as file name parts, script arguments and the
// tags looked for in the script's rows.
constexpr std::array roads = {"offline", "live", "speex"};
// Column order of Scores::value. main picks index 1 out for the lowest far-end-only ERLE.
constexpr std::array measures = {"ERLE 20-31", "ERLE 61-75", "ERLE 65-75", "DT near/err"};
constexpr std::array voiceSets = {"flite", "espeak"};

// When the canceller gives no result the raw microphone is scored in its place, so the road still
// gets a row, one with no cancellation in it.
std::vector<float> offlineOutput(const EchoCall& call) {
    auto result = EchoCanceller::cancel(call.microphone, call.far, miravo::bench::echoSettings());
    return result ? std::move(result->cleaned) : call.microphone;
}

// One voice set and room. made stays false unless the script succeeded and gave a row for each
// road, and main refuses to report without it.
struct Scores {
    bool made = false;
    double microphoneDoubleTalk = 0;
    std::array<std::array<double, measures.size()>, roads.size()> value{};  // [road][measure]
};

// Scores the three outputs with the measuring script, run in the call's folder (it reads the call's parts).
Scores score(const std::string& voiceSet, char room, const std::array<std::vector<float>, roads.size()>& outputs,
             const std::filesystem::path& scratch) {
    Scores scores;
    std::string command = "cd '" + testing::echoCallFolder(voiceSet).string() + "' && /usr/bin/python3 '" +
                          std::string(MIRAVO_SOURCE_DIR) + "/audio/testing/measure_echo_call.py' " + room;
    for (std::size_t r = 0; r < roads.size(); ++r) {
        const auto path = scratch / (voiceSet + "_" + room + "_" + roads[r] + ".raw");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script opens it. It holds bare floats with no header.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(outputs[r].data()), std::streamsize(outputs[r].size() * sizeof(float)));
        command += std::string(" ") + roads[r] + "='" + path.string() + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return scores;
    std::string text;
    std::array<char, 512> line;
    while (std::fgets(line.data(), int(line.size()), pipe)) text += line.data();
    // Waits for the script to end. A failing exit status discards its rows, even those already
    // printed.
    if (pclose(pipe) != 0) return scores;
    std::istringstream lines(text);
    std::string row;
    int found = 0;
    while (std::getline(lines, row)) {
        // 18 is the length of the searched label with its trailing space, so "near/(echo+noise)
        // 3.5" yields 3.5.
        if (const auto at = row.find("near/(echo+noise) "); at != std::string::npos)
            scores.microphoneDoubleTalk = std::stod(row.substr(at + 18));
        std::istringstream fields(row);
        std::string tag;
        fields >> tag;
        for (std::size_t r = 0; r < roads.size(); ++r) {
            if (tag != roads[r]) continue;
            double erle2031, erle6175, erle6575, nearOnly, doubleTalk;
            // A line that starts with a road's name but lacks five numbers after it is not a score
            // row. The fourth number, nearOnly, is read only to reach the fifth.
            if (!(fields >> erle2031 >> erle6175 >> erle6575 >> nearOnly >> doubleTalk)) continue;
            scores.value[r] = {erle2031, erle6175, erle6575, doubleTalk};
            ++found;
        }
    }
    scores.made = found == int(roads.size());
    return scores;
}

// Filled by the tasks in calls and read by main afterwards. Each task writes only its own [voice
// set][room] slot, so no lock is needed.
std::array<std::array<Scores, 4>, voiceSets.size()> results;

void calls(benchmark::State& state) {
    // The process id keeps two runs at the same time from overwriting each other's files.
    const auto scratch = std::filesystem::temp_directory_path() / ("echo-calls-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    for (auto _ : state) {
        std::vector<std::future<void>> work;
        for (std::size_t v = 0; v < voiceSets.size(); ++v)
            for (std::size_t k = 0; k < 4; ++k)
                work.push_back(std::async(std::launch::async, [v, k, &scratch] {
                    const char room = testing::echoCallRooms[k].name;
                    const auto call = testing::loadEchoCall(voiceSets[v], room);
                    // The slot keeps its default, made = false, which main prints as "not made".
                    if (!call) return;
                    const std::array<std::vector<float>, roads.size()> outputs = {
                        offlineOutput(*call), testing::liveEchoCallOutput(*call, 320, miravo::bench::echoSettings()),
                        miravo::bench::kitSpeexOutput(call->microphone, call->far)};
                    results[v][k] = score(voiceSets[v], room, outputs, scratch);
                }));
        // Every task must end before the folder is removed, since the script reads its files from
        // there. get also rethrows what a task threw.
        for (auto& w : work) w.get();
    }
    std::filesystem::remove_all(scratch);
}

}  // namespace

// One pass is enough: main uses the scores left in results, not the time taken.
BENCHMARK(calls)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    miravo::bench::runAll(argc, argv);
    double worst = std::numeric_limits<double>::infinity(), worstAfter = worst;
    std::string worstAt, worstAfterAt;
    std::array<double, voiceSets.size()> setWorst;
    setWorst.fill(std::numeric_limits<double>::infinity());
    for (std::size_t v = 0; v < voiceSets.size(); ++v) {
        std::printf("%s voices%s\n  room                      road     %12s %12s %12s %12s\n", voiceSets[v],
                    v == 0 ? " (tuning set)" : " (held out)", measures[0], measures[1], measures[2], measures[3]);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& s = results[v][k];
            const auto& room = testing::echoCallRooms[k];
            if (!s.made) {
                std::printf("  %c %-22s not made (ffmpeg's flite source or espeak-ng missing?)\n", room.name, room.what);
                return 1;
            }
            for (std::size_t r = 0; r < roads.size(); ++r) {
                std::printf("  %c %-22s %-8s", room.name, r == 0 ? room.what : "", roads[r]);
                for (std::size_t m = 0; m < measures.size(); ++m) {
                    // In dB, positive where our canceller beats the reference: 30.0 against 28.5
                    // prints +1.5.
                    const double margin = s.value[r][m] - s.value[2][m];
                    std::printf(" %6.1f", s.value[r][m]);
                    if (r < 2) std::printf(" %+5.1f", margin);
                    else std::printf("      ");
                    // The reference's margin to itself is 0. Counted, it would hold the worst
                    // margin at 0 even if ours led everywhere by 2 dB.
                    if (r == 2) continue;
                    const std::string at = std::string(voiceSets[v]) + " " + room.name + " " + roads[r] + " " + measures[m];
                    setWorst[v] = std::min(setWorst[v], margin);
                    if (margin < worst) worst = margin, worstAt = at;
                    // Tracks the absolute level rather than the margin, over both voice sets and
                    // our two roads.
                    if (m == 1 && s.value[r][m] < worstAfter) worstAfter = s.value[r][m], worstAfterAt = at;
                }
                std::printf("\n");
            }
            std::printf("  %c %-22s microphone in double talk near/(echo+noise) %.1f dB\n", room.name, "",
                        s.microphoneDoubleTalk);
        }
    }
    std::printf(
        "echo-calls: %.1f dB worst margin to libspeexdsp over rooms, roads and measures, at %s (goal >= -1; flite "
        "voices %.1f, held-out espeak-ng voices %.1f dB; lowest far-end-only ERLE 61-75 s %.1f dB at %s, goal >= 20)\n",
        worst, worstAt.c_str(), setWorst[0], setWorst[1], worstAfter, worstAfterAt.c_str());
    return 0;
}
