#pragma once
// How the diarizers' end-to-end tests judge a diarization of the two-voice recording: against its
// RTTM reference, a diarization error rate below 5% with a 0.25-s collar, the expected speaker mapping,
// and every reference turn found as one segment of the mapped speaker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/testing/TestSupport.h"

// Each turn's start and end within `tolerance` seconds; a turn running past `predictedEnd` (audio the
// diarizer gives no prediction for) ends there.
inline void expectTwoVoiceTurns(const std::filesystem::path& rttm,
                                const std::vector<DuzudAdeve::DERSpeakerSegment>& hypothesis,
                                const std::map<std::string, std::string>& labels, double tolerance,
                                double predictedEnd = std::numeric_limits<double>::infinity()) {
    using DuzudAdeve::DiarizationDER::compute;
    const auto reference = DuzudAdeve::DiarizationDER::parseRTTM(DuzudAdeve::testing::readFile(rttm));
    const auto score = compute(reference, hypothesis, 0.01, 0.25);
    EXPECT_LT(score.der, 0.05) << "miss " << score.miss << ", false alarm " << score.falseAlarm << ", confusion "
                               << score.confusion;
    EXPECT_EQ(score.mapping, labels);
    std::map<std::string, std::string> ours;
    for (const auto& [hyp, ref] : labels) ours[ref] = hyp;
    for (const auto& turn : reference) {
        const bool found = std::any_of(hypothesis.begin(), hypothesis.end(), [&](const auto& s) {
            return s.speaker == ours[turn.speaker] && std::abs(s.start - turn.start) <= tolerance + 1e-4 &&
                   std::abs(s.end - std::min<double>(turn.end, predictedEnd)) <= tolerance + 1e-4;
        });
        EXPECT_TRUE(found) << turn.speaker << " " << turn.start << "-" << turn.end;
    }
}

// The same diarization as `expected` up to what resampling may move: as many segments, in the same
// order and of the same speakers, each end within `tolerance` seconds.
inline void expectSameSegments(const std::vector<DuzudAdeve::DERSpeakerSegment>& actual,
                               const std::vector<DuzudAdeve::DERSpeakerSegment>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_EQ(actual[i].speaker, expected[i].speaker);
        EXPECT_NEAR(actual[i].start, expected[i].start, tolerance + 1e-4);
        EXPECT_NEAR(actual[i].end, expected[i].end, tolerance + 1e-4);
    }
}
