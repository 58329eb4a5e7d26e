#pragma once
// A stored three-hour call for the recorded meeting benchmarks: 2,400 segments of 27,000 words in
// turns of one to four segments among five speakers, with notes, and its two 16 kHz WAV tracks
// (microphone and call, the call starting 2 s later) in its recording folder. The tracks hold noise
// or, for benchmarks that never read them, are left sparse (silence without writing three hours).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/audio/WavFormat.h"

namespace miravo::bench {

struct ThreeHourMeeting {
    static constexpr int segments = 2400;
    static constexpr int words = 27000;
    static constexpr double seconds = 3 * 3600;
    static constexpr int trackRate = 16000;
    static constexpr const char* id = "three-hour-call";

    // Writes the transcript into `transcripts` and the tracks into `recordings/<id>/`.
    static LorvanCore::MeetingTranscript write(const std::filesystem::path& transcripts,
                                               const std::filesystem::path& recordings, bool noise) {
        const char* vocabulary[] = {"we",     "should",  "look",     "at",      "the",    "rollout", "again",
                                    "before", "Friday",  "then",     "who",     "takes",  "it",      "on",
                                    "customer", "release", "numbers", "quarter", "review", "plan",    "sprint",
                                    "notes",  "deadline", "support", "about",   "next",   "week",    "design",
                                    "tests",  "ship",    "budget",   "agreed"};
        const char* speakers[] = {"Ana Lind", "Ben Okafor", "Chris Wu", "Dana Pohl", "Speaker 5"};
        std::mt19937 random(7);
        LorvanCore::MeetingTranscript t;
        t.id = id;
        t.title = "Quarterly planning";
        t.startedAt = std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{2025} / 3 / 12}} +
                      std::chrono::hours(9);
        t.duration = seconds;
        t.app = "Zoom";
        t.summary =
            "## Decisions\n- The rollout starts on Monday with ten percent of new sign-ups.\n- Support gets the "
            "release note a day early.\n\n## Action items\n- Ana writes the release note by Wednesday.\n- Ben "
            "checks the numbers again on Monday.\n";
        const double step = seconds / segments;
        int speaker = 0;
        int turnLeft = 0;
        int written = 0;
        for (int s = 0; s < segments; ++s) {
            if (turnLeft == 0) {
                speaker = (speaker + 1 + int(random() % 4)) % int(std::size(speakers));
                turnLeft = 1 + int(random() % 4);
            }
            --turnLeft;
            // The words spread evenly: 11 or 12 a segment, 27,000 in all.
            const int count = (s + 1) * words / segments - written;
            written += count;
            std::string text;
            for (int w = 0; w < count; ++w) {
                std::string word = vocabulary[random() % std::size(vocabulary)];
                if (w == 0) word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
                text += (w ? " " : "") + word;
            }
            text += s % 3 == 0 ? "?" : ".";
            t.segments.push_back({s * step, s * step + step * 0.9, text, speakers[speaker],
                                  LorvanCore::AttributionSource::voiceSeparation});
            t.participants.push_back(speakers[speaker]);
        }
        std::sort(t.participants.begin(), t.participants.end());
        t.participants.erase(std::unique(t.participants.begin(), t.participants.end()), t.participants.end());
        std::filesystem::create_directories(transcripts);
        LorvanCore::TranscriptExporter::write(t, transcripts);

        const auto folder = recordings / id;
        std::filesystem::create_directories(folder);
        LorvanCore::RecordingSession session;
        session.title = t.title;
        session.startedAt = t.startedAt;
        session.remoteOffset = 2;
        session.mode = LorvanCore::MeetingMode::online;
        session.save(folder);
        writeTrack(folder / "local.wav", seconds, noise, 1);
        writeTrack(folder / "remote.wav", seconds - 2, noise, 2);
        return t;
    }

    // A mono 16-bit WAV of `length` seconds; without noise its body is left sparse.
    static void writeTrack(const std::filesystem::path& path, double length, bool noise, unsigned seed) {
        const auto frames = std::int64_t(length * trackRate);
        std::ofstream out(path, std::ios::binary);
        const auto header = platform::wav::header(trackRate, frames * 2);
        out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        if (noise) {
            // One second of quiet noise, written again and again.
            std::minstd_rand random(seed);
            std::vector<std::int16_t> second(trackRate);
            for (auto& sample : second) sample = std::int16_t(int(random() % 4001) - 2000);
            for (std::int64_t at = 0; at < frames; at += trackRate) {
                const auto n = std::min<std::int64_t>(trackRate, frames - at);
                out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(n * 2));
            }
        }
        out.close();
        std::filesystem::resize_file(path, header.size() + std::uintmax_t(frames) * 2);
    }
};

}  // namespace miravo::bench
