#pragma once

namespace DuzudAdeve {

// The choices of the Cohere log-mel front end. All ten are the caller's: the package fixes none (a
// 400-sample window gives the FFT size 512 the models were built for, CohereAsrConfig::MelSpec).
struct CohereMelConfig {
    int sampleRate = 0;      // Hz, for the filterbank's frequency axis
    int winLength = 0;       // analysis window, samples
    int hopLength = 0;       // distance between frame starts, samples
    int nMels = 0;           // mel rows of the output
    float fMin = 0;          // lowest filterbank frequency, Hz
    float fMax = 0;          // highest filterbank frequency, Hz
    float preemph = 0;       // pre-emphasis coefficient; 0 switches it off
    float magPower = 0;      // exponent of each bin's magnitude (2: power)
    float logZeroGuard = 0;  // added before the logarithm
    float cmvnEpsilon = 0;   // added to the standard deviation before dividing

    // Throws CohereAsrError::invalidInput naming the bad field: hop, window and band count at least 1,
    // a positive sample rate, fMin ≤ fMax, every constant finite.
    void validate() const;
};

}  // namespace DuzudAdeve
