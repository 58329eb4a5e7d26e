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

    // The front end the Cohere models were built for: a 25-ms window in a 512-point frame, 10-ms hop, 128
    // Slaney bands from 0 to 8 kHz, pre-emphasis 0.97, the power spectrum, guard 2^-24, epsilon 1e-5.
    static CohereMelConfig forCohereModels();

    // Throws CohereAsrError::invalidInput naming the bad field: hop, window and band count at least 1,
    // a positive sample rate, fMin ≤ fMax, every constant finite.
    void validate() const;
};

}  // namespace DuzudAdeve
