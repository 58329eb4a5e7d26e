#pragma once

namespace LorvanAudio {

// What the echo cancellers can be set to: the adaptive filter, its double-talk detector, the residual
// suppressor and the live canceller's alignment. The defaults are the shipped canceller, each with the
// reason it is what it is; a benchmark or test that sweeps a value builds its own record.
struct EchoSettings {
    // The adaptive filter.

    // 192 ms: in a room with RT60 0.4 s, a filter reaching 128 ms left the reverberation past its reach;
    // one reaching 192 ms removes 38-41 dB of far-end speech (the live canceller's alignment margin takes
    // 16 ms off either). 256 ms removed 2-4 dB more there, but it was still learning when a spell of
    // double talk froze the foreground, and 2 s after the spell it stood up to 11 dB below the same call
    // without the local talker (192 ms: 2.5 dB).
    double tailSeconds = 0.192;
    // 2 ms partitions: with 4-ms ones the filter, updated once a partition, let more of a local talker's
    // onset into the background before the detector caught it, and a call that was far end alone for 20 s
    // kept 29 dB of echo removal where 2-ms ones keep 41. A multiple of 8 taps (the filter's lanes).
    int partitionTaps = 32;
    // Partitions whose response is constrained to their own taps per partition of samples, in turn:
    // four are within half a dB of constraining every one on speech, at a fifth of the cost.
    int constrainedPerBlock = 4;
    // The step, per frequency bin against that bin's reference power over the filter's span: 0.3 left
    // the least of the echo once converged and still converges within seconds on speech.
    float step = 0.3f;
    // Added to each bin's reference power in the step's denominator: the power of white noise at this
    // share of the far end's speaking level, so a bin the far end barely excites cannot take a step out
    // of all proportion to the echo it carries. A share, not a power: a far end played 30 dB quieter
    // converges as fast. 0.007 (-21.5 dB) removed the most echo over the simulated calls at four levels
    // (0.004 to 0.06 tried; 0.03 and more slowed the filter after double talk), and is at the kit's
    // calls' level the fixed floor the filter had before.
    float regularisation = 0.007f;
    // The far end speaks (the filter adapts, its detector judges, the live canceller counts it towards a
    // delay measurement) while its 20 ms power stands within 40 dB of its speaking level: at the
    // simulated conversations' level, the -50 dBFS the filter once took for silence.
    float farEndActivity = 0.0001f;
    // And above -90 dBFS whatever its level, under a 16-bit far end's own rounding.
    float farEndFloor = 1e-9f;
    // Full passes of the offline canceller after its 20 s warm-up and before the final one: the warm-up
    // already converges the filter, and a second pass gained nothing on the simulated calls.
    int extraPasses = 0;

    // The double-talk detector.

    // Double talk: the error sixteen times above what the filter usually leaves of its estimate plus the
    // error's noise floor, on 4 ms powers, so a local talker even 6 dB below the echo is caught within
    // milliseconds of his onset.
    float doubleTalkExcess = 16.0f;
    // Held 50 ms after the last such sample: the gaps between a talker's syllables stay double talk.
    int doubleTalkHoldSamples = 800;

    // A muted microphone gives its converter's own noise or dither (-110 to -80 dBFS) as often as exact
    // zeros, and hears no echo. Unheld, the filter unlearnt the room within seconds of the far end talking
    // into the mute, and once the microphone was back, trusted with what it had left, took the echo for a
    // local talker for the rest of the call. So the filter and its detector are held, and the microphone
    // passes, from where its 4 ms power falls this far under the room (its quietest 20 ms of a second, the
    // tenth-quietest second of the last 60) and under the echo the filter expects, until it rises back past
    // that mark of the room as it was. A room's noise never dips that far in 4 ms. On the simulated calls
    // 0.03 (15 dB) missed a -80 dBFS mute in the noisier room (its talker afterwards heard 2.7 s late), and
    // 0.3 (5 dB), nearer the room's own dips, did no better than this.
    float mutedBelowRoom = 0.1f;  // 10 dB

    // The residual suppressor behind the filter.

    bool suppressResidual = true;
    // The estimate's power taken twice from the error's: a bin where the estimate accounts for half the
    // error is taken down to the floor, since what the filter leaves of the echo follows it loosely.
    float overSubtraction = 2.0f;
    // The lowest gain a bin is given (-16.5 dB): a bin cut deeper turns the leftover of the local
    // talker's voice and the room's noise into warbling. Above 1 it raises every bin.
    float floorGain = 0.15f;

    // The live canceller.

    // The filter's window starts 256 samples (16 ms) before the measured lag: the lag comes in 4 ms steps
    // rounded down, and the room's first reflections can arrive before the correlation's peak.
    int marginSamples = 256;
    // Re-measures the delay every 10 s, so a delay that drifts (a device's clock, a resampler) is followed.
    bool rechecks = true;

    static constexpr int sampleRate = 16000;
    // The filter's length in taps: tailSeconds at 16 kHz, truncated.
    int taps() const;
    // Throws std::invalid_argument naming the first field outside its range, its value and the range.
    void validate() const;
};

}  // namespace LorvanAudio
