/*
 * Rejects decoder settings that are out of range by throwing invalidConfiguration at the first one
 * that fails.
 */
#include "DuzudAdeve/ASR/CTC/CtcDecodingConfig.h"

#include <string>

#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

void CtcDecodingConfig::validate() const {
    if (beamWidth < 0) throw ASRError::invalidConfiguration("beamWidth must be 0 or more, got " + std::to_string(beamWidth));
    if (tokenCandidates < 1)
        throw ASRError::invalidConfiguration("tokenCandidates must be 1 or more, got " + std::to_string(tokenCandidates));
    // The negated comparison also refuses NaN, which `lmWeight < 0` would let through.
    if (!(lmWeight >= 0)) throw ASRError::invalidConfiguration("lmWeight must be 0 or more");
    if (wordBonus != wordBonus) throw ASRError::invalidConfiguration("wordBonus must be a number");
}

}  // namespace DuzudAdeve
