#pragma once
#include "DuzudAdeve/ASR/Cohere/CohereMelConfig.h"
#include "platform/foundation/testing/TestPaths.h"

namespace DuzudAdeve::testing {

// The front end the Cohere models were built for: a 25-ms window in a 512-point frame, 10-ms hop,
// 128 Slaney bands up to 8 kHz, power spectrum.
inline CohereMelConfig cohereFrontEnd() {
    CohereMelConfig c;
    c.sampleRate = 16000;
    c.winLength = 400;
    c.hopLength = 160;
    c.nMels = 128;
    c.fMin = 0;
    c.fMax = 8000;
    c.preemph = 0.97f;
    c.magPower = 2;
    c.logZeroGuard = 5.960464477539063e-08f;
    c.cmvnEpsilon = 1e-5f;
    return c;
}

}  // namespace DuzudAdeve::testing
