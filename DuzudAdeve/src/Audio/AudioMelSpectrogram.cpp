/*
 * Turns mono audio into log-mel energies: a frame is windowed, transformed to a power spectrum,
 * weighted with triangular mel filters and put on a log scale. The window, the filters and their
 * bin ranges are built in the constructor and only read by the methods here. compute works on
 * unpadded audio in local buffers. computeFlat and computeFlatTransposed share member buffers and
 * one transform under workLock_, so concurrent calls on one object take turns.
 */
#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/dsp/RealFFT.h"
#include "platform/dsp/VectorOps.h"

namespace DuzudAdeve {

namespace {

// Slaney mel scale in single precision, with the constants of the reference front end.
constexpr float kFSp = 66.666664f;
constexpr float kMinLogHz = 1000.0f;
constexpr float kMinLogMel = 15.000001f;
constexpr float kLogStep = 0.068751775f;

// Linear below 1000 Hz and logarithmic from there on, with both parts meeting at about mel 15. 500
// Hz gives 7.5 and 2000 Hz about 25.08.
float hzToMel(float f) {
    return f >= kMinLogHz ? std::log(f / kMinLogHz) / kLogStep + kMinLogMel : f / kFSp;
}
// The inverse of hzToMel, split at the same point: mel 7.5 gives 500 Hz again.
float melToHz(float m) {
    return m >= kMinLogMel ? kMinLogHz * std::exp((m - kMinLogMel) * kLogStep) : m * kFSp;
}

std::unique_ptr<platform::RealFFT> makeFFT(int n) {
    try {
        return std::make_unique<platform::RealFFT>(static_cast<std::size_t>(n));
    } catch (const std::invalid_argument&) {
        return nullptr;  // every spectrum stays zero
    }
}

}  // namespace

std::vector<float> AudioMelSpectrogram::createHannWindow(int length, bool periodic) {
    std::vector<float> w(static_cast<std::size_t>(std::max(0, length)));
    if (length <= 0) return w;
    // The periodic form leaves out the closing zero, the symmetric one includes it. For length 4
    // the values are about 0, 0.5, 1, 0.5 against 0, 0.75, 0.75, 0.
    const auto n = static_cast<float>(periodic ? length : length - 1);
    // 6.283185 is one unit in the last place below 2π in single precision, as the reference uses.
    for (int i = 0; i < length; ++i) w[i] = (1.0f - std::cos((static_cast<float>(i) * 6.283185f) / n)) * 0.5f;
    return w;
}

std::vector<std::vector<float>> AudioMelSpectrogram::createMelFilterbank(int nFFT, int nMels, int sampleRate,
                                                                         float fMin, float fMax) {
    // A real transform has nFFT / 2 + 1 distinct bins, 257 for 512 samples.
    const int bins = nFFT / 2 + 1;
    const float melMin = hzToMel(fMin), melMax = hzToMel(fMax);
    // Points lie at equal mel distances. Filter m rises from point m to m + 1 and falls to m + 2,
    // so neighbours overlap and nMels filters need two extra points.
    std::vector<float> points(static_cast<std::size_t>(nMels + 2));
    for (int i = 0; i < nMels + 2; ++i)
        points[i] = melToHz(melMin + ((melMax - melMin) * static_cast<float>(i)) / static_cast<float>(nMels + 1));
    std::vector<float> freq(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k)
        freq[k] = (static_cast<float>(k) * static_cast<float>(sampleRate)) / static_cast<float>(nFFT);
    std::vector<std::vector<float>> bank(static_cast<std::size_t>(nMels), std::vector<float>(bins, 0.0f));
    for (int m = 0; m < nMels; ++m) {
        const float left = points[m], centre = points[m + 1], right = points[m + 2];
        // Scales the triangle to unit area over frequency, so wide filters do not outweigh narrow
        // ones. One from 100 to 300 Hz peaks at 2 / 200 = 0.01.
        const float enorm = 2.0f / (right - left);
        for (int k = 0; k < bins; ++k) {
            // A bin exactly on the centre belongs to the falling side, where its weight is the
            // full peak. A filter too narrow to contain a bin keeps a row of zeros.
            if (left <= freq[k] && freq[k] < centre) bank[m][k] = (enorm * (freq[k] - left)) / (centre - left);
            else if (centre <= freq[k] && freq[k] <= right) bank[m][k] = (enorm * (right - freq[k])) / (right - centre);
        }
    }
    return bank;
}

// A padTo below 2 becomes 1, so the later divisions by it are valid and rounding up changes
// nothing.
AudioMelSpectrogram::AudioMelSpectrogram(int sampleRate, int nMels, int nFFT, int hopLength, int winLength,
                                         float preemph, int padTo, float logFloor, LogFloorMode logFloorMode,
                                         bool windowPeriodic)
    : sampleRate_(sampleRate),
      nMels_(nMels),
      nFFT_(nFFT),
      hopLength_(hopLength),
      winLength_(winLength),
      padTo_(padTo >= 2 ? padTo : 1),
      preemph_(preemph),
      logFloor_(logFloor),
      logFloorMode_(logFloorMode),
      hannWindow_(createHannWindow(winLength, windowPeriodic)),
      fft_(makeFFT(nFFT)),
      frame_(static_cast<std::size_t>(nFFT), 0.0f),
      powerSpec_(static_cast<std::size_t>(nFFT / 2 + 1), 0.0f),
      energies_(static_cast<std::size_t>(nMels), 0.0f) {
    // The hop divides the sample count in the frame formulas, so zero must be refused.
    if (hopLength <= 0) throw std::invalid_argument("hop length must be positive");
    // The frame buffer holds nFFT samples, and a longer window would be written past its end.
    if (winLength > nFFT) throw std::invalid_argument("window longer than the transform");
    const auto bank = createMelFilterbank(nFFT, nMels, sampleRate, 0.0f, static_cast<float>(sampleRate) * 0.5f);
    melFilterbankFlat_.reserve(static_cast<std::size_t>(nMels) * bins());
    bandSpan_.reserve(static_cast<std::size_t>(nMels));
    for (const auto& row : bank) {
        melFilterbankFlat_.insert(melFilterbankFlat_.end(), row.begin(), row.end());
        // Trims the zero weights at both ends so that melFrame multiplies just the bins the filter
        // covers. For a row of zeros both ends stop at the bin count, which gives an empty range.
        int first = 0, last = bins();
        while (first < last && row[first] == 0.0f) ++first;
        while (last > first && row[last - 1] == 0.0f) --last;
        bandSpan_.emplace_back(first, last);
    }
}

AudioMelSpectrogram::~AudioMelSpectrogram() = default;

std::vector<std::vector<float>> AudioMelSpectrogram::getFilterbank() const {
    std::vector<std::vector<float>> bank;
    for (int m = 0; m < nMels_; ++m)
        bank.emplace_back(melFilterbankFlat_.begin() + m * bins(), melFilterbankFlat_.begin() + (m + 1) * bins());
    return bank;
}

// Without a transform the power is all zeros, so the energies come out at the log floor.
void AudioMelSpectrogram::powerSpectrum(platform::RealFFT* fft, const float* frame, float* power) const {
    if (!fft) {
        platform::clear(power, static_cast<std::size_t>(bins()));
        return;
    }
    fft->powerSpectrum(frame, power);
}

// The additive mode shifts every energy, the other one only lifts small ones. With a floor of
// 0.001, an energy of 0.001 gives log(0.002) in the first and log(0.001) in the second; zero gives
// log(0.001) in both.
float AudioMelSpectrogram::logOf(float energy) const {
    if (logFloorMode_ == LogFloorMode::additive) return std::log(energy + logFloor_);
    return energy <= logFloor_ ? std::log(logFloor_) : std::log(energy);
}

void AudioMelSpectrogram::melFrame(const float* power, float* energies) const {
    const int b = bins();
    for (int m = 0; m < nMels_; ++m) {
        const auto [first, last] = bandSpan_[m];
        // Weights and power are both advanced by the range's first bin, so they stay aligned.
        const float e = platform::dot(melFilterbankFlat_.data() + static_cast<std::size_t>(m) * b + first,
                                      power + first, static_cast<std::size_t>(last - first));
        energies[m] = logOf(e);
    }
}

AudioMelSpectrogram::Result AudioMelSpectrogram::compute(std::span<const float> audio) const {
    const auto n = static_cast<int>(audio.size());
    // With 16000 samples, a window of 400 and a hop of 160 this gives 98 frames. Division
    // truncates toward zero, so audio that is short of a window by less than one hop still gets
    // one frame, while shorter audio gives an empty result.
    const int frames = (n - winLength_) / hopLength_ + 1;
    if (frames <= 0) return {{}, 0};
    // A transform of its own, like the local buffers below, lets this method run without taking
    // workLock_.
    auto fft = makeFFT(nFFT_);
    Result result;
    result.melLength = frames;
    result.mel.assign(1, std::vector<std::vector<float>>(static_cast<std::size_t>(nMels_),
                                                         std::vector<float>(static_cast<std::size_t>(frames))));
    std::vector<float> buffer(static_cast<std::size_t>(nFFT_)), power(static_cast<std::size_t>(bins())),
        energies(static_cast<std::size_t>(nMels_));
    for (int i = 0; i < frames; ++i) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        // Stops at the end of the audio, so a frame that reaches beyond it keeps zeros there. The
        // window starts at the beginning of the buffer here, not in its middle as in
        // centredFrames.
        for (int j = 0; j < winLength_ && i * hopLength_ + j < n; ++j)
            buffer[j] = audio[i * hopLength_ + j] * hannWindow_[j];
        powerSpectrum(fft.get(), buffer.data(), power.data());
        melFrame(power.data(), energies.data());
        for (int m = 0; m < nMels_; ++m) result.mel[0][m][i] = energies[m];
    }
    return result;
}

void AudioMelSpectrogram::fillPadded(std::span<const float> audio, float lastAudioSample, int pad) {
    const std::size_t n = audio.size();
    // assign also overwrites what an earlier call left, so the padding on both sides is really
    // zero.
    padded_.assign(n + 2 * static_cast<std::size_t>(pad), 0.0f);
    float* dst = padded_.data() + pad;
    if (n == 0) return;
    if (preemph_ == 0.0f) {
        std::copy(audio.begin(), audio.end(), dst);
        return;
    }
    // The sample before this chunk comes from the caller, so the filter runs on across chunk
    // borders. With a factor of 0.97 and a previous sample of 1.0, a first sample of 1.0 becomes
    // 0.03.
    dst[0] = audio[0] - preemph_ * lastAudioSample;
    for (std::size_t k = 1; k < n; ++k) dst[k] = audio[k] - preemph_ * audio[k - 1];
}

// Needs workLock_ held and padded_ already filled. The pointer given to store refers to a buffer
// that the next frame overwrites, so store must copy the values.
template <typename Store>
void AudioMelSpectrogram::centredFrames(int frames, int paddedLength, Store&& store) {
    // Puts the window in the middle of the transform: 512 samples and a window of 400 leave 56
    // zeros on each side.
    const int offset = (nFFT_ - winLength_) / 2;
    for (int i = 0; i < frames; ++i) {
        platform::clear(frame_.data(), frame_.size());
        const int s = i * hopLength_ + offset;
        // Limits the window to the padded audio that is left. At zero or below the frame stays
        // silent, which happens when the caller asks for more frames than the audio holds.
        const int c = std::min(paddedLength - s, winLength_);
        if (c > 0)
            platform::multiply(padded_.data() + s, hannWindow_.data(), frame_.data() + offset,
                               static_cast<std::size_t>(c));
        powerSpectrum(fft_.get(), frame_.data(), powerSpec_.data());
        melFrame(powerSpec_.data(), energies_.data());
        store(i, energies_.data());
    }
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlat(std::span<const float> audio, float lastAudioSample) {
    const auto n = static_cast<int>(audio.size());
    const int pad = nFFT_ / 2;
    const int length = n + 2 * pad;
    // 16000 samples with a transform of 512, a window of 400 and a hop of 160 are padded to 16512
    // and give 101 frames.
    const int frames = (length - winLength_) / hopLength_ + 1;
    // The empty result still carries one column of zeros, so its storage is not empty although the
    // frame count is 0.
    if (frames <= 0 || n == 0) return {std::vector<float>(static_cast<std::size_t>(nMels_), 0.0f), 0, 1};
    // Rounds up to a multiple of padTo_: 101 frames with a padTo of 16 are held as 112.
    const int held = padTo_ * ((frames - 1) / padTo_ + 1);
    std::lock_guard guard(workLock_);
    fillPadded(audio, lastAudioSample, pad);
    FlatResult result{std::vector<float>(static_cast<std::size_t>(nMels_) * held, 0.0f), frames, held};
    centredFrames(frames, length, [&](int i, const float* e) {
        // Stored filter by filter, with a filter's frames side by side at a stride of held;
        // columns past the real frames remain zero.
        for (int m = 0; m < nMels_; ++m) result.mel[static_cast<std::size_t>(m) * held + i] = e[m];
    });
    return result;
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(std::span<const float> audio,
                                                                           float lastAudioSample,
                                                                           PaddingMode paddingMode,
                                                                           std::optional<int> expectedFrameCount) {
    const auto n = static_cast<int>(audio.size());
    // Centred padding counts by the window length, the other mode by the transform length: 16000
    // samples with a transform of 512 and a hop of 160 give 97 frames there.
    const int computed = paddingMode == PaddingMode::center ? (n + 2 * (nFFT_ / 2) - winLength_) / hopLength_ + 1
                                                            : std::max(0, (n - nFFT_) / hopLength_ + 1);
    // A count from the caller replaces the computed one, even when it is larger; the frames beyond
    // the audio are then computed from silence.
    const int frames = expectedFrameCount.value_or(computed);
    if (frames <= 0 || n == 0) return {std::vector<float>(static_cast<std::size_t>(nMels_), 0.0f), 0, 1};
    const int held = ((frames + padTo_ - 1) / padTo_) * padTo_;
    const int pad = paddingMode == PaddingMode::center ? nFFT_ / 2 : 0;
    // Taken only now, since the sizes above depend on the arguments and on values set in the
    // constructor, not on the shared buffers.
    std::lock_guard guard(workLock_);
    fillPadded(audio, lastAudioSample, pad);
    FlatResult result{std::vector<float>(static_cast<std::size_t>(held) * nMels_, 0.0f), frames, held};
    centredFrames(frames, n + 2 * pad, [&](int i, const float* e) {
        // Stored frame by frame, with the nMels_ values of a frame side by side, which is the
        // transpose of computeFlat's layout.
        std::copy(e, e + nMels_, result.mel.begin() + static_cast<std::ptrdiff_t>(i) * nMels_);
    });
    return result;
}

}  // namespace DuzudAdeve
