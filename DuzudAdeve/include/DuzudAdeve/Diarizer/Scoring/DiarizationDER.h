#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// One speaker turn in seconds. Reference and hypothesis labels are separate name spaces.
struct DERSpeakerSegment {
    std::string speaker;
    double start = 0;
    double end = 0;

    bool operator==(const DERSpeakerSegment&) const = default;
};

struct DERResult {
    double der = 0;
    double confusion = 0;
    double falseAlarm = 0;
    double miss = 0;
    double totalRefSpeech = 0;  // per speaker: two overlapping reference speakers count twice
    std::map<std::string, std::string> mapping;  // hypothesis label -> reference label
};

// Diarization error rate on a regular frame grid, with a collar around reference boundaries and the
// one-to-one speaker mapping that maximises the frames both speak together.
namespace DiarizationDER {

// Thrown for a frameStep that is not positive, a negative collar or a time that is not finite: scores
// built on them would be nonsense rather than a poor result.
class ArgumentError : public platform::LocalizedError {
public:
    ArgumentError(std::string argument, const std::string& reason);
    const std::string& argument() const { return argument_; }

private:
    std::string argument_;
};

DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                  double frameStep = 0.01, double collar = 0.0);

// The SPEAKER lines of an RTTM text (start and duration in fields 4 and 5, the speaker in field 8), in
// file order; other lines are skipped. A SPEAKER line without readable times throws ArgumentError.
std::vector<DERSpeakerSegment> parseRTTM(const std::string& text);

}  // namespace DiarizationDER

}  // namespace DuzudAdeve
