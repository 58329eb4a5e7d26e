#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/testing/RecordBuilder.h"

namespace LorvanCore::testing {

// Writes the turns tests feed in, naming only the fields a case cares about; the rest keep the record's
// defaults. Each setter returns a changed copy, so a file can keep the common part of its turns once and
// derive each turn from it:
//     const TurnBuilder onCall = TurnBuilder().source(AudioTrack::systemAudio);
//     onCall.id("a").speaker("SPEAKER_01").times(0, 1000)
// A builder converts to the record wherever one is expected.
class TurnBuilder : public RecordBuilder<TurnBuilder, TurnRecord> {
public:
    TurnBuilder id(std::string id) const { return with(&TurnRecord::id, std::move(id)); }
    TurnBuilder source(AudioTrack source) const { return with(&TurnRecord::source, source); }
    TurnBuilder speaker(std::string speakerID) const { return with(&TurnRecord::speakerID, std::move(speakerID)); }
    TurnBuilder times(std::int64_t startMs, std::int64_t endMs) const {
        return with(&TurnRecord::startMs, startMs).with(&TurnRecord::endMs, endMs);
    }
    TurnBuilder raw(std::string text) const { return with(&TurnRecord::rawText, std::move(text)); }
    TurnBuilder clean(std::optional<std::string> text) const { return with(&TurnRecord::cleanText, std::move(text)); }
    TurnBuilder state(TurnState state) const { return with(&TurnRecord::state, state); }
    TurnBuilder attribution(AttributionSource source) const { return with(&TurnRecord::attribution, source); }
};

// A turn with this id and nothing else set yet.
inline TurnBuilder turn(std::string id) {
    return TurnBuilder().id(std::move(id));
}

}  // namespace LorvanCore::testing
