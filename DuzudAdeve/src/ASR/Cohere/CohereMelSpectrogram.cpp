/*
 * Turns audio samples into log-mel features, normalised per band over the frames that count as
 * real audio. The constructor works out the FFT size, window, mel filter and each band's bin range
 * once; compute() then pads the signal, transforms it frame by frame, weighs each spectrum into
 * bands, takes logs and normalises. padOrTruncate() runs afterwards to give the rows a fixed
 * length. compute() is const but works through one FFT object held by the instance, so calls on
 * the same instance must not overlap.
 */
#include "DuzudAdeve/ASR/Cohere/CohereMelSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"
#include "platform/dsp/RealFFT.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

struct CohereMelSpectrogram::Impl {
    Config config;
    // Smallest power of two not below winLength. At 1 no transform is created and fft stays null.
    int nFFT = 1;
    std::vector<float> paddedWindow;
    std::vector<std::vector<float>> melFilter;
    // Each band's nonzero bins [first, last): a triangle covers a few bins of the whole spectrum.
    std::vector<std::pair<int, int>> bandBins;
    // One transform at a time: compute() is serialised by the pipeline that owns this front end.
    std::unique_ptr<platform::RealFFT> fft;
};

namespace {

constexpr float melBreakHz = 1000.0f;
constexpr float melBreak = 15.0f;
constexpr float linearHzPerMel = 66.666664f;
constexpr float logStep = 0.068751775f;  // ln(6.4) / 27
// Keeps a triangle side of zero width from causing a division by zero.
constexpr float divisorFloor = 1e-10f;

// Linear below 1000 Hz and logarithmic above, meeting at mel 15: 500 Hz gives 7.5, and 6400 Hz
// gives 15 + 27 = 42. melToHz must stay its exact inverse, because the band edges are spaced in
// mel and converted back.
float hzToMel(float hz) { return hz < melBreakHz ? hz / linearHzPerMel : melBreak + std::log(hz / melBreakHz) / logStep; }

float melToHz(float mel) { return mel < melBreak ? mel * linearHzPerMel : melBreakHz * std::exp((mel - melBreak) * logStep); }

}  // namespace

std::vector<std::vector<float>> CohereInternals::slaneyMelFilter(int sampleRate, int nFFT, int nMels, float fMin,
                                                                 float fMax) {
    // A real signal's spectrum is symmetric, so nFFT / 2 + 1 bins describe it: 257 for an FFT of
    // 512.
    const int bins = nFFT / 2 + 1;
    std::vector<float> binHz(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k) binHz[k] = static_cast<float>(sampleRate) * static_cast<float>(k) / static_cast<float>(nFFT);
    const float melLow = hzToMel(fMin);
    const float melHigh = hzToMel(fMax);
    // Each band needs a lower edge, a centre and an upper edge, and neighbours share points, so
    // nMels bands take nMels + 2 points.
    std::vector<float> pointHz(static_cast<std::size_t>(nMels) + 2);
    for (int i = 0; i < nMels + 2; ++i)
        pointHz[i] = melToHz(melLow + static_cast<float>(i) * (melHigh - melLow) / static_cast<float>(nMels + 1));

    std::vector<std::vector<float>> filter(static_cast<std::size_t>(std::max(nMels, 0)), std::vector<float>(bins, 0.0f));
    const auto guarded = [](float d) { return d <= divisorFloor ? divisorFloor : d; };
    for (int m = 0; m < nMels; ++m) {
        const float lower = pointHz[m], centre = pointHz[m + 1], upper = pointHz[m + 2];
        for (int k = 0; k < bins; ++k) {
            const float f = binHz[k];
            if (f < lower || f > upper) continue;
            // Rises from 0 at the lower edge to 1 at the centre, then falls back to 0 at the upper
            // edge.
            filter[m][k] = f <= centre ? (f - lower) / guarded(centre - lower) : (upper - f) / guarded(upper - centre);
        }
        const float width = upper - lower;
        // Scaling by 2 / width gives each triangle unit area in Hz, so wide high bands do not
        // outweigh narrow low ones: a band 200 Hz wide peaks at 0.01. The constant 2e10 is 2
        // divided by the floor of 1e-10.
        const float scale = width <= divisorFloor ? 2e10f : 2.0f / width;
        for (float& w : filter[m]) w *= scale;
    }
    return filter;
}

const std::vector<float>& CohereInternals::paddedWindow(const CohereMelSpectrogram& mel) { return mel.impl_->paddedWindow; }

const std::vector<std::vector<float>>& CohereInternals::melFilter(const CohereMelSpectrogram& mel) {
    return mel.impl_->melFilter;
}

CohereMelSpectrogram::CohereMelSpectrogram(const Config& config) : impl_(std::make_unique<Impl>()) {
    impl_->config = config;
    const int n = config.winLength;
    int size = 1;
    while (size < n) size *= 2;
    impl_->nFFT = size;

    // Symmetric Hann (divisor N - 1) centred in the FFT frame.
    impl_->paddedWindow.assign(static_cast<std::size_t>(size), 0.0f);
    // The Hann formula divides by n - 1, so a window of one sample stays zero. With a winLength of
    // 400 and an FFT of 512 the offset is 56, leaving 56 zeros on each side.
    if (n >= 2) {
        const int offset = (size - n) / 2;
        for (int i = 0; i < n; ++i)
            impl_->paddedWindow[offset + i] =
                static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / (n - 1))));
    }
    impl_->melFilter = CohereInternals::slaneyMelFilter(config.sampleRate, size, config.nMels, config.fMin, config.fMax);
    for (const auto& row : impl_->melFilter) {
        const auto nonzero = [](float w) { return w != 0.0f; };
        const auto first = std::find_if(row.begin(), row.end(), nonzero);
        // base() of the reverse iterator points one past the last nonzero weight. A row without
        // weights gives the row's end for first and its beginning for last; the max below turns
        // that into an empty range.
        const auto last = std::find_if(row.rbegin(), row.rend(), nonzero).base();
        impl_->bandBins.emplace_back(static_cast<int>(first - row.begin()),
                                     static_cast<int>(std::max(first, last) - row.begin()));
    }
    // A frame of one sample has a zero window: its spectrum is zero without a transform.
    if (size >= 2) {
        try {
            impl_->fft = std::make_unique<platform::RealFFT>(static_cast<std::size_t>(size));
        } catch (const std::invalid_argument&) {
            throw std::runtime_error(std::string(platform::PlatformWording::text("vDSP.FFT setup failed for n=")) +
                                     std::to_string(size));
        }
    }
}

CohereMelSpectrogram::~CohereMelSpectrogram() = default;
CohereMelSpectrogram::CohereMelSpectrogram(CohereMelSpectrogram&&) noexcept = default;
CohereMelSpectrogram& CohereMelSpectrogram::operator=(CohereMelSpectrogram&&) noexcept = default;

const CohereMelSpectrogram::Config& CohereMelSpectrogram::config() const { return impl_->config; }

int CohereMelSpectrogram::nFFT() const { return impl_->nFFT; }

int CohereMelSpectrogram::validFrameCount(long long samples) const {
    // Whole hops only, with negative counts taken as 0; hopLength must be positive. At a hop of
    // 160, 16000 samples give 100 valid frames.
    return static_cast<int>(std::max(samples, 0LL) / impl_->config.hopLength);
}

CohereMelSpectrogram::Output CohereMelSpectrogram::compute(std::span<const float> audio) const {
    const Config& config = impl_->config;
    const int nFFT = impl_->nFFT;
    const long long n = static_cast<long long>(audio.size());
    // Half a frame of zeros on each side centres frame t on sample t * hopLength. For an even nFFT
    // that yields n / hopLength + 1 frames, one more than validFrameCount: 101 against 100 for
    // 16000 samples at a hop of 160.
    const int pad = nFFT / 2;

    // Pre-emphasis and centre padding with zeros in one buffer.
    std::vector<float> padded(static_cast<std::size_t>(n + 2 * pad), 0.0f);
    float* y = padded.data() + pad;
    if (config.preemph != 0.0f && n >= 2) {
        y[0] = audio[0];
        // Subtracts the unfiltered previous sample, read from audio and not from y, so the filter
        // does not feed back on itself.
        for (long long i = 1; i < n; ++i) y[i] = audio[i] - config.preemph * audio[i - 1];
    } else {
        std::copy(audio.begin(), audio.end(), y);
    }

    const long long length = n + 2 * pad;
    const int frames = static_cast<int>((length - nFFT) / config.hopLength + 1);
    const int bins = nFFT / 2 + 1;
    const int nMels = config.nMels;
    std::vector<std::vector<float>> mel(static_cast<std::size_t>(nMels), std::vector<float>(frames, 0.0f));

    std::vector<float> frame(static_cast<std::size_t>(nFFT));
    std::vector<float> re(static_cast<std::size_t>(std::max(nFFT / 2, 1))), im(re.size());
    std::vector<float> spectrum(static_cast<std::size_t>(bins));
    const bool power = config.magPower == 2.0f;
    // The spectrum holds squared magnitudes, so half the exponent is enough: with magPower 1, a
    // squared magnitude of 9 becomes 3.
    const float halfPower = config.magPower / 2.0f;
    for (int t = 0; t < frames; ++t) {
        const float* start = padded.data() + static_cast<std::ptrdiff_t>(t) * config.hopLength;
        if (impl_->fft) {
            for (int j = 0; j < nFFT; ++j) frame[j] = start[j] * impl_->paddedWindow[j];
            impl_->fft->forward(frame.data(), re.data(), im.data());
            // The packed transform is twice the plain DFT; DC and Nyquist share value 0.
            const auto squared = [](float a) { return a * a / 4.0f; };
            spectrum[0] = squared(re[0]);
            spectrum[bins - 1] = squared(im[0]);
            for (int k = 1; k < bins - 1; ++k) spectrum[k] = squared(re[k]) + squared(im[k]);
            if (!power) {
                for (float& v : spectrum) v = std::pow(v, halfPower);
            }
        } else {
            std::fill(spectrum.begin(), spectrum.end(), std::pow(0.0f, config.magPower));
        }
        for (int m = 0; m < nMels; ++m) {
            const float* weights = impl_->melFilter[m].data();
            float sum = 0.0f;
            // Bins outside the range have weight 0, so skipping them leaves the sum unchanged.
            for (int k = impl_->bandBins[m].first; k < impl_->bandBins[m].second; ++k) sum += weights[k] * spectrum[k];
            // The guard keeps the logarithm finite for a silent band, provided it is positive.
            mel[m][t] = std::log(config.logZeroGuard + sum);
        }
    }

    const int valid = std::min(validFrameCount(n), frames);
    for (auto& row : mel) {
        // The sample deviation divides by valid - 1, so a single valid frame keeps its raw log
        // value. For values 1 and 3 the mean is 2 and the deviation 1.414, giving about -0.707 and
        // 0.707.
        if (valid > 1) {
            double sum = 0.0;
            for (int t = 0; t < valid; ++t) sum += row[t];
            const double mean = sum / valid;
            double squares = 0.0;
            for (int t = 0; t < valid; ++t) squares += (row[t] - mean) * (row[t] - mean);
            double deviation = std::sqrt(squares / (valid - 1));
            if (!std::isfinite(deviation)) deviation = 0.0;
            const double divisor = config.cmvnEpsilon + deviation;
            for (int t = 0; t < valid; ++t) row[t] = static_cast<float>((row[t] - mean) / divisor);
        }
        // Frames past the valid ones become 0, the mean of a normalised row, which is also what
        // padOrTruncate() appends.
        std::fill(row.begin() + std::max(valid, 0), row.end(), 0.0f);
    }
    return {std::move(mel), std::max(valid, 0)};
}

CohereMelSpectrogram::Padded CohereMelSpectrogram::padOrTruncate(std::vector<std::vector<float>> mel, int validFrames,
                                                                  int fixedFrames) {
    if (mel.empty()) return {std::move(mel), 0};
    // The length reported covers real frames only. With 101 frames, 100 of them valid, and 3500
    // wanted, 3399 zeros are appended and the length is 100.
    const int featureLength = std::min(fixedFrames, validFrames);
    const std::size_t target = static_cast<std::size_t>(std::max(fixedFrames, 0));
    // The first row decides for the rest, so the rows must have equal length.
    if (mel.front().size() != target) {
        const bool longer = mel.front().size() > target;
        const std::size_t extra = longer ? 0 : target - mel.front().size();
        for (auto& row : mel) {
            if (longer) row.resize(target);
            else row.insert(row.end(), extra, 0.0f);
        }
    }
    return {std::move(mel), featureLength};
}

}  // namespace DuzudAdeve
