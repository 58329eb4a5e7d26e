#include "audio/Voice/VoiceFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "platform/dsp/DCT.h"
#include "platform/dsp/RealFFT.h"
#include "platform/dsp/VectorOps.h"
#include "platform/dsp/Windows.h"

namespace LorvanAudio {

namespace {

constexpr int frameLength = 400;
constexpr int hop = 160;
constexpr int fftSize = 512;
constexpr int bins = fftSize / 2;
constexpr float voicedShare = 0.02f;
constexpr float logFloor = -23.02585f;  // ln 1e-10
constexpr int minimumFrames = 3;
constexpr std::size_t minimumPooledFrames = 6;

// c1 … c13 of each frame, laid end to end: one allocation per slice rather than one per frame, which
// over a long meeting's hundreds of thousands of frames left the heap too scattered to give back.
class FrameVectors {
public:
    static constexpr std::size_t width = VoiceFeatures::coefficients;

    template <typename T>
    struct Iterator {
        T* at;
        std::span<T, width> operator*() const { return std::span<T, width>(at, width); }
        Iterator& operator++() {
            at += width;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };

    std::size_t size() const { return values_.size() / width; }
    bool empty() const { return values_.empty(); }
    void reserve(std::size_t frames) { values_.reserve(frames * width); }
    void push(const float* from) { values_.insert(values_.end(), from, from + width); }
    std::span<const float, width> operator[](std::size_t i) const {
        return std::span<const float, width>(values_.data() + i * width, width);
    }
    Iterator<float> begin() { return {values_.data()}; }
    Iterator<float> end() { return {values_.data() + values_.size()}; }
    Iterator<const float> begin() const { return {values_.data()}; }
    Iterator<const float> end() const { return {values_.data() + values_.size()}; }

private:
    std::vector<float> values_;
};

float melScale(float f) {
    return 2595.0f * std::log10(1.0f + f / 700.0f);
}

std::vector<float> frameEnergies(std::span<const float> slice) {
    if (slice.size() < std::size_t(frameLength)) return {};
    const std::size_t count = 1 + (slice.size() - frameLength) / hop;
    std::vector<float> energies(count);
    for (std::size_t t = 0; t < count; ++t)
        energies[t] = platform::sumOfSquares(slice.data() + t * hop, frameLength) / float(frameLength);
    return energies;
}

std::optional<VoiceFeatures::Embedding> summarise(const FrameVectors& frames) {
    if (frames.size() < std::size_t(minimumFrames)) return std::nullopt;
    constexpr int c = VoiceFeatures::coefficients;
    std::vector<float> values(2 * c);
    const float count = float(frames.size());
    for (int j = 0; j < c; ++j) {
        float sum = 0;
        for (const auto f : frames) sum += f[j];
        const float mean = sum / count;
        float squares = 0;
        for (const auto f : frames) squares += (f[j] - mean) * (f[j] - mean);
        values[j] = mean;
        values[c + j] = std::sqrt(squares / count);
    }
    const float norm = std::sqrt(platform::sumOfSquares(values.data(), values.size()));
    if (!(norm > 1e-6f)) return std::nullopt;
    platform::scale(values.data(), 1.0f / norm, values.data(), values.size());
    return VoiceFeatures::Embedding{std::move(values)};
}

}  // namespace

float VoiceFeatures::Embedding::similarity(const Embedding& other) const {
    if (values.size() != other.values.size() || values.empty()) return 0;
    return platform::dot(values.data(), other.values.data(), values.size());
}

float VoiceFeatures::Embedding::distance(const Embedding& other) const {
    if (values.size() != other.values.size() || values.empty()) return 1;
    if (euclidean && other.euclidean) {
        float squares = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            squares += (values[i] - other.values[i]) * (values[i] - other.values[i]);
        return std::sqrt(squares);
    }
    return 1 - platform::dot(values.data(), other.values.data(), values.size());
}

std::vector<std::vector<float>> VoiceFeatures::melFilterBank() {
    const float low = melScale(80);
    const float high = melScale(8000);
    constexpr int points = melBands + 2;
    std::vector<int> edges(points);
    for (int k = 0; k < points; ++k) {
        const float m = (float(k) * (high - low)) / float(points - 1) + low;
        const float f = (std::pow(10.0f, m / 2595.0f) - 1.0f) * 700.0f;
        edges[k] = int((f / 8000.0f) * float(bins));
    }
    std::vector<std::vector<float>> bank(melBands, std::vector<float>(bins, 0.0f));
    for (int j = 0; j < melBands; ++j) {
        const int left = edges[j], peak = edges[j + 1], right = edges[j + 2];
        for (int l = left; l < peak && l < bins; ++l) bank[j][l] = float(l - left) / float(peak - left);
        for (int l = peak; l < right && l < bins; ++l) bank[j][l] = float(right - l) / float(right - peak);
    }
    return bank;
}

namespace {

// Which of a slice's frames a reading takes, and how: those whose energy reaches `loudest` of the slice's
// loudest frame; with `rangeFloor`, every band of a frame raised first to at least that share of the
// frame's strongest band, so what a line adds far below the voice (noise in the bands the voice hardly
// fills) does not reach the coefficients.
struct Reading {
    std::optional<float> rangeFloor;
    float loudest;
};

// What each frame's coefficients pass through: the filter bank, the FFT's plan and the DCT's table, made
// once a thread rather than for each slice.
class CepstralReader {
public:
    CepstralReader()
        : bank_(VoiceFeatures::melFilterBank()),
          fft_(fftSize),
          dct_(melBands),
          window_(platform::hannWindow(frameLength, platform::WindowSymmetry::periodic, true)),
          frame_(fftSize, 0.0f),
          re_(bins),
          im_(bins),
          power_(bins) {
        // A band is zero outside its triangle, a few bins of the 257: its sum is taken over the triangle alone.
        for (int j = 0; j < melBands; ++j) {
            const auto nonzero = [](float w) { return w != 0.0f; };
            const auto first = std::find_if(bank_[j].begin(), bank_[j].end(), nonzero);
            const auto last = std::find_if(bank_[j].rbegin(), bank_[j].rend(), nonzero).base();
            if (first < last) spans_[j] = {int(first - bank_[j].begin()), int(last - first)};
        }
    }

    // c1 … c13 of the frames each reading takes, in time order: one pass over the slice for all of them, a
    // frame's spectrum and bands computed once whichever readings take it. With `selected`, the index of
    // each frame the first reading takes.
    template <std::size_t N>
    std::array<FrameVectors, N> read(std::span<const float> slice, const std::array<Reading, N>& readings,
                                     std::vector<std::size_t>* selected) {
        std::array<FrameVectors, N> out;
        if (slice.size() < std::size_t(frameLength)) return out;
        const auto energies = frameEnergies(slice);
        const float peak = *std::max_element(energies.begin(), energies.end());
        if (!(peak > 0)) return out;
        for (std::size_t r = 0; r < N; ++r) {
            const float loudest = readings[r].loudest;
            out[r].reserve(std::size_t(
                std::count_if(energies.begin(), energies.end(), [&](float e) { return !(e < loudest * peak); })));
        }
        for (std::size_t t = 0; t < energies.size(); ++t) {
            const auto takes = [&](const Reading& r) { return !(energies[t] < r.loudest * peak); };
            // Quiet frames are skipped before the transform, so silence costs only its energy.
            if (std::none_of(readings.begin(), readings.end(), takes)) continue;
            bands(slice.data() + t * hop);
            for (std::size_t r = 0; r < N; ++r) {
                if (!takes(readings[r])) continue;
                const float floor = readings[r].rangeFloor ? *readings[r].rangeFloor * strongest_ : 0.0f;
                for (int j = 0; j < melBands; ++j) {
                    const float energy = std::max(mel_[j], floor);
                    logMel_[j] = energy > 1e-10f ? std::log(energy) : logFloor;
                }
                dct_.transform(logMel_.data(), cepstrum_.data(), cepstrum_.size());
                out[r].push(cepstrum_.data() + 1);
            }
            if (selected && takes(readings[0])) selected->push_back(t);
        }
        return out;
    }

private:
    static constexpr int melBands = VoiceFeatures::melBands;

    // The mel bands of the frame at `at`, and the strongest of them.
    void bands(const float* at) {
        platform::multiply(at, window_.data(), frame_.data(), frameLength);
        fft_.forward(frame_.data(), re_.data(), im_.data());
        // The packed form unscaled: slot 0 holds (2·X[0])² + (2·X[256])², as the features were defined.
        platform::squaredMagnitudes(re_.data(), im_.data(), power_.data(), bins);
        strongest_ = 0;
        for (int j = 0; j < melBands; ++j) {
            const auto [first, count] = spans_[j];
            mel_[j] = platform::dot(power_.data() + first, bank_[j].data() + first, std::size_t(count));
            strongest_ = std::max(strongest_, mel_[j]);
        }
    }

    const std::vector<std::vector<float>> bank_;
    std::array<std::pair<int, int>, melBands> spans_{};
    platform::RealFFT fft_;
    const platform::DCT dct_;
    const std::vector<float> window_;
    std::vector<float> frame_, re_, im_, power_;
    std::array<float, melBands> mel_{}, logMel_{};
    std::array<float, VoiceFeatures::coefficients + 1> cepstrum_{};  // c0 … c13
    float strongest_ = 0;
};

CepstralReader& cepstralReader() {
    thread_local CepstralReader reader;
    return reader;
}

// c1 … c13 of the frames one reading takes (Reading); with `selected`, the index of each, in order.
FrameVectors cepstralFrames(std::span<const float> slice, std::optional<float> rangeFloor, float loudest,
                            std::vector<std::size_t>* selected = nullptr) {
    return std::move(cepstralReader().read(slice, std::array<Reading, 1>{{{rangeFloor, loudest}}}, selected)[0]);
}

}  // namespace

std::vector<std::vector<float>> VoiceFeatures::mfccFrames(std::span<const float> slice) {
    std::vector<std::vector<float>> out;
    for (const auto f : cepstralFrames(slice, std::nullopt, voicedShare)) out.emplace_back(f.begin(), f.end());
    return out;
}

namespace {

// Each coefficient's mean and deviation over every frame of every slice (pooled frames in all).
struct PooledStatistics {
    std::vector<float> mean, deviation;
};
PooledStatistics pooledStatistics(const std::vector<FrameVectors>& perSlice, int coefficients, std::size_t pooled) {
    PooledStatistics out{std::vector<float>(coefficients), std::vector<float>(coefficients)};
    for (int j = 0; j < coefficients; ++j) {
        double sum = 0;
        for (const auto& frames : perSlice)
            for (const auto f : frames) sum += f[j];
        out.mean[j] = float(sum / double(pooled));
        double squares = 0;
        for (const auto& frames : perSlice)
            for (const auto f : frames) squares += (double(f[j]) - out.mean[j]) * (double(f[j]) - out.mean[j]);
        out.deviation[j] = std::max(float(std::sqrt(squares / double(pooled))), 1e-6f);
    }
    return out;
}

// The summaries of embeddings() from each slice's voiced frames, unfloored (Reading).
std::vector<std::optional<VoiceFeatures::Embedding>> embeddingsOf(std::vector<FrameVectors> perSlice) {
    constexpr int c = VoiceFeatures::coefficients;
    std::size_t pooled = 0;
    for (const auto& frames : perSlice) pooled += frames.size();
    std::vector<std::optional<VoiceFeatures::Embedding>> result(perSlice.size());
    if (pooled < minimumPooledFrames) return result;

    const auto [mean, deviation] = pooledStatistics(perSlice, c, pooled);
    for (std::size_t s = 0; s < perSlice.size(); ++s) {
        auto& frames = perSlice[s];
        if (frames.size() < std::size_t(minimumFrames)) continue;
        for (auto f : frames)
            for (int j = 0; j < c; ++j) f[j] = (f[j] - mean[j]) / deviation[j];
        result[s] = summarise(frames);
    }
    return result;
}

}  // namespace

std::optional<VoiceFeatures::Embedding> VoiceFeatures::embedding(std::span<const float> slice) {
    return summarise(cepstralFrames(slice, std::nullopt, voicedShare));
}

std::vector<std::optional<VoiceFeatures::Embedding>> VoiceFeatures::embeddings(
    const std::vector<std::span<const float>>& slices) {
    std::vector<FrameVectors> perSlice;
    perSlice.reserve(slices.size());
    for (const auto& slice : slices) perSlice.push_back(cepstralFrames(slice, std::nullopt, voicedShare));
    return embeddingsOf(std::move(perSlice));
}

namespace {

// The voiceprint's settings, chosen on the pitched and the level voice tables (never the held-out one).
constexpr int components = 16;
constexpr int trainingRounds = 8;
constexpr float relevance = 6.0f;   // frames a component needs before a slice's own mean counts fully
constexpr float loudShare = 0.25f;  // frames within 6 dB of the slice's loudest count
// The summary's frames: within 12 dB of the slice's loudest, floored. Down to the summaries' 17 dB with no
// band floored, white noise 25 dB below a voice moved its summary as far as another voice's. Both
// summaries' weights and the share were chosen on the espeak-ng tables with noise in some turns.
constexpr float summaryShare = 0.063f;
constexpr float flooredSummaryWeight = 0.94f;
constexpr float wideSummaryWeight = 0.35f;
constexpr float rangeFloor = 0.003f;
constexpr float summaryWeight =
    2.0f;  // of the slice's MFCC summary beside the mixture's shifts    // bands 25 dB below a frame's strongest are read as that
constexpr float varianceFloor = 0.05f;  // of the pooled (normalised) variance
constexpr std::size_t trainingFrames = 20000;
constexpr int splitRounds = 4;  // between two splits of a long recording's mixture

struct Mixture {
    int dims = 0;
    std::vector<float> weight, mean, variance;  // mean and variance: components × dims
};

// Log-densities of one frame under each component, less a constant common to all.
void componentScores(const Mixture& m, const float* x, std::vector<float>& out) {
    for (int k = 0; k < components; ++k) {
        float sum = 0, logDet = 0;
        for (int d = 0; d < m.dims; ++d) {
            const float v = m.variance[k * m.dims + d];
            const float diff = x[d] - m.mean[k * m.dims + d];
            sum += diff * diff / v;
            logDet += std::log(v);
        }
        out[k] = std::log(m.weight[k]) - 0.5f * (sum + logDet);
    }
}

// Posteriors of each component for one frame (in place over the scores).
void posteriors(std::vector<float>& scores) {
    const float top = *std::max_element(scores.begin(), scores.end());
    float total = 0;
    for (float& s : scores) total += (s = std::exp(s - top));
    for (float& s : scores) s /= total;
}

// Rounds of expectation and maximisation over the first `used` components (the others take no frames).
void refine(Mixture& m, const std::vector<const float*>& frames, int used, int rounds) {
    const int dims = m.dims;
    std::vector<float> scores(components);
    std::vector<double> n(components), first(std::size_t(components) * dims), second(std::size_t(components) * dims);
    for (int round = 0; round < rounds; ++round) {
        std::fill(n.begin(), n.end(), 0.0);
        std::fill(first.begin(), first.end(), 0.0);
        std::fill(second.begin(), second.end(), 0.0);
        for (const float* x : frames) {
            componentScores(m, x, scores);
            std::fill(scores.begin() + used, scores.end(), -std::numeric_limits<float>::infinity());
            posteriors(scores);
            for (int k = 0; k < used; ++k) {
                const float g = scores[k];
                if (g < 1e-4f) continue;
                n[k] += g;
                for (int d = 0; d < dims; ++d) {
                    first[k * dims + d] += g * x[d];
                    second[k * dims + d] += g * x[d] * x[d];
                }
            }
        }
        for (int k = 0; k < used; ++k) {
            const double count = std::max(n[k], 1e-3);
            m.weight[k] = float(std::max(count / double(frames.size()), 1e-4));
            for (int d = 0; d < dims; ++d) {
                const double mu = first[k * dims + d] / count;
                m.mean[k * dims + d] = float(mu);
                m.variance[k * dims + d] =
                    float(std::max(second[k * dims + d] / count - mu * mu, double(varianceFloor)));
            }
        }
    }
}

// With `grown`, the mixture grows from one component, each split in two a fifth of its spread either side
// of its mean and refined, until there are `components`: what it starts from is the frames' own spread,
// not which frames stand where. Otherwise the means start at frames spread evenly over the recording
// (different moments, different sounds), as the windows of a short call were fitted with.
Mixture train(const std::vector<const float*>& frames, int dims, bool grown) {
    Mixture m;
    m.dims = dims;
    m.weight.assign(components, 1.0f / components);
    m.mean.assign(std::size_t(components) * dims, 0.0f);
    m.variance.assign(std::size_t(components) * dims, 1.0f);
    if (!grown) {
        for (int k = 0; k < components; ++k) {
            const float* x = frames[(std::size_t(k) * frames.size() + frames.size() / 2) / components];
            std::copy_n(x, dims, m.mean.begin() + std::ptrdiff_t(k) * dims);
        }
        refine(m, frames, components, trainingRounds);
        return m;
    }
    refine(m, frames, 1, 1);
    for (int used = 1; used < components; used *= 2) {
        for (int k = 0; k < used; ++k) {
            const int j = k + used;
            for (int d = 0; d < dims; ++d) {
                const float aside = 0.2f * std::sqrt(m.variance[k * dims + d]);
                m.mean[j * dims + d] = m.mean[k * dims + d] - aside;
                m.mean[k * dims + d] += aside;
                m.variance[j * dims + d] = m.variance[k * dims + d];
            }
            m.weight[j] = m.weight[k] /= 2;
        }
        refine(m, frames, 2 * used, 2 * used == components ? trainingRounds : splitRounds);
    }
    return m;
}

// Each coefficient of the slices' frames normalised over the frames of all of them (as `normalisation`
// says); how many there are in all.
std::size_t normalise(std::vector<FrameVectors>& perSlice, VoiceFeatures::Normalisation* normalisation = nullptr) {
    constexpr int c = VoiceFeatures::coefficients;
    std::size_t pooled = 0;
    for (const auto& frames : perSlice) pooled += frames.size();
    if (pooled > 0) {
        auto [mean, deviation] = pooledStatistics(perSlice, c, pooled);
        for (auto& frames : perSlice)
            for (auto f : frames)
                for (int j = 0; j < c; ++j) f[j] = (f[j] - mean[j]) / deviation[j];
        if (normalisation) *normalisation = {std::move(mean), std::move(deviation)};
    }
    return pooled;
}

// What voiceprints() reads of each slice: its loudest frames floored (the mixture's, and the moments'),
// its frames within 12 dB floored (the summaries'), and all its voiced frames as they are (embeddings()).
// One pass over each slice's frames for the three.
struct PrintFrames {
    std::vector<FrameVectors> loudest, summary, voiced;
};
PrintFrames printFrames(const std::vector<std::span<const float>>& slices) {
    static constexpr std::array<Reading, 3> readings{
        {{rangeFloor, loudShare}, {rangeFloor, summaryShare}, {std::nullopt, voicedShare}}};
    PrintFrames out;
    out.loudest.reserve(slices.size());
    out.summary.reserve(slices.size());
    out.voiced.reserve(slices.size());
    for (const auto& slice : slices) {
        auto [loudest, summary, voiced] = cepstralReader().read(slice, readings, nullptr);
        out.loudest.push_back(std::move(loudest));
        out.summary.push_back(std::move(summary));
        out.voiced.push_back(std::move(voiced));
    }
    return out;
}

// The first and second moments of a slice's (normalised) frames; none for too few.
std::optional<VoiceFeatures::Moments> momentsOf(const FrameVectors& frames, double seconds) {
    constexpr int c = VoiceFeatures::coefficients;
    if (frames.size() < std::size_t(minimumFrames)) return std::nullopt;
    VoiceFeatures::Moments m{double(frames.size()), seconds, std::vector<double>(c),
                             std::vector<double>(std::size_t(c) * c)};
    for (const auto f : frames)
        for (int i = 0; i < c; ++i) {
            m.sum[i] += f[i];
            for (int j = 0; j < c; ++j) m.products[std::size_t(i) * c + j] += double(f[i]) * f[j];
        }
    return m;
}

}  // namespace

std::vector<std::optional<VoiceFeatures::Embedding>> VoiceFeatures::voiceprints(
    const std::vector<std::span<const float>>& slices, std::vector<std::optional<Moments>>* moments,
    Normalisation* normalisation) {
    constexpr int c = coefficients;
    auto read = printFrames(slices);
    // The loudest frames only, their quiet bands floored: a line's noise and level change those most.
    auto& perSlice = read.loudest;
    const std::size_t pooled = normalise(perSlice, normalisation);
    if (moments) {
        moments->assign(slices.size(), std::nullopt);
        for (std::size_t s = 0; s < perSlice.size(); ++s)
            (*moments)[s] = momentsOf(perSlice[s], double(slices[s].size()) / sampleRate);
    }
    // Too little speech for a mixture: the summaries alone.
    if (pooled < std::size_t(components) * 4) return embeddingsOf(std::move(read.voiced));
    std::vector<std::optional<Embedding>> result(slices.size());
    // Every step-th frame of each slice from its first, and a long recording's mixture grown rather than
    // started at frames evenly spaced through these (train()): a slice more or less near the start (a
    // call's first words, cut off by when its stream began) had shifted which frames trained the mixture
    // and where it started, and so every slice's voiceprint, enough to regroup a long call's voices.
    std::vector<const float*> training;
    const std::size_t step = std::max<std::size_t>(1, pooled / trainingFrames);
    for (auto& frames : perSlice) {
        std::size_t at = 0;
        for (auto f : frames)
            if (at++ % step == 0) training.push_back(f.data());
    }
    const Mixture mixture = train(training, c, step > 1);

    // The summaries read their frames as the mixture does, floored, so a line noisy in some turns and
    // clean in others moves them no more than the shifts.
    auto& summaryFrames = read.summary;
    normalise(summaryFrames);
    std::vector<std::optional<Embedding>> summaries;
    summaries.reserve(summaryFrames.size());
    for (const auto& frames : summaryFrames) summaries.push_back(summarise(frames));
    // Beside them, lighter, the summaries of all voiced frames, unfloored: what tells voices of one
    // pitch apart in their weaker bands.
    const auto wide = embeddingsOf(std::move(read.voiced));
    for (std::size_t s = 0; s < summaries.size(); ++s) {
        if (!summaries[s] || !wide[s]) {
            summaries[s].reset();
            continue;
        }
        for (float& v : summaries[s]->values) v *= flooredSummaryWeight;
        for (float v : wide[s]->values) summaries[s]->values.push_back(wideSummaryWeight * v);
    }
    std::vector<float> scores(components);
    std::vector<double> n(components), first(std::size_t(components) * c);
    for (std::size_t s = 0; s < perSlice.size(); ++s) {
        const auto& frames = perSlice[s];
        if (frames.size() < std::size_t(minimumFrames)) continue;
        std::fill(n.begin(), n.end(), 0.0);
        std::fill(first.begin(), first.end(), 0.0);
        for (const auto f : frames) {
            componentScores(mixture, f.data(), scores);
            posteriors(scores);
            for (int k = 0; k < components; ++k) {
                n[k] += scores[k];
                for (int d = 0; d < c; ++d) first[k * c + d] += scores[k] * f[d];
            }
        }
        std::vector<float> values(std::size_t(components) * c);
        for (int k = 0; k < components; ++k) {
            const double shrink = 1.0 / (n[k] + relevance);
            for (int d = 0; d < c; ++d) {
                const double shift = (first[k * c + d] - n[k] * mixture.mean[k * c + d]) * shrink;
                values[k * c + d] = float(std::sqrt(double(mixture.weight[k])) * shift /
                                          std::sqrt(double(mixture.variance[k * c + d])));
            }
        }
        // The slice's own summary beside them: a voice far from the others (another pitch) fills other
        // components, which the shifts alone do not show.
        if (!summaries[s]) continue;
        for (float v : summaries[s]->values) values.push_back(summaryWeight * v);
        result[s] = Embedding{std::move(values), true};
    }
    return result;
}

namespace {

// A voice's period, read as phoneticians' pitch trackers read it: from the autocorrelation of 40 ms
// around a frame's centre, divided by its window's own (so a period far into the window does not read
// as weaker), the first lag between 60 and 400 Hz at which the signal is as unlike itself as a tenth of
// the mean of the lags before it (a multiple of the period matches about as well as the period), voiced
// where that lag keeps 45 % of the frame's power.
constexpr int pitchWindow = 640;
constexpr int pitchTransform = 1024;
constexpr float lowestPitch = 60, highestPitch = 400;
constexpr float voicingThreshold = 0.45f;
constexpr float dipThreshold = 0.1f;

class PitchTracker {
public:
    PitchTracker()
        : fft_(pitchTransform),
          window_(platform::hannWindow(pitchWindow, platform::WindowSymmetry::symmetric)),
          frame_(pitchTransform, 0.0f),
          re_(pitchTransform / 2),
          im_(pitchTransform / 2),
          lags_(pitchTransform),
          windowed_(pitchWindow),
          windowCorrelation_(pitchTransform / 2),
          normalised_(std::size_t(longest) + 2),
          unlike_(std::size_t(longest) + 2) {
        correlate(window_.data());
        for (std::size_t lag = 0; lag < windowCorrelation_.size(); ++lag)
            windowCorrelation_[lag] = std::max(lags_[lag] / lags_[0], 1e-6f);
    }

    std::optional<float> logPitch(std::span<const float> samples, std::size_t centre) {
        if (centre < pitchWindow / 2 || centre + pitchWindow / 2 > samples.size()) return std::nullopt;
        const float* x = samples.data() + centre - pitchWindow / 2;
        float mean = 0;
        for (int i = 0; i < pitchWindow; ++i) mean += x[i];
        mean /= pitchWindow;
        for (int i = 0; i < pitchWindow; ++i) windowed_[std::size_t(i)] = (x[i] - mean) * window_[std::size_t(i)];
        correlate(windowed_.data());
        if (!(lags_[0] > 0)) return std::nullopt;
        double cumulative = 0;
        for (int lag = 1; lag <= longest + 1; ++lag) {
            const auto at = std::size_t(lag);
            normalised_[at] = lags_[at] / lags_[0] / windowCorrelation_[at];
            const double unlike = std::max(0.0f, 1 - normalised_[at]);
            cumulative += unlike;
            unlike_[at] = cumulative > 0 ? float(unlike * lag / cumulative) : 1.0f;
        }
        int best = -1;
        for (int lag = shortest; lag <= longest && best < 0; ++lag)
            if (unlike_[std::size_t(lag)] < dipThreshold) {
                while (lag < longest && unlike_[std::size_t(lag + 1)] < unlike_[std::size_t(lag)]) ++lag;
                best = lag;
            }
        if (best < 0) {
            best = shortest;
            for (int lag = shortest + 1; lag <= longest; ++lag)
                if (unlike_[std::size_t(lag)] < unlike_[std::size_t(best)]) best = lag;
        }
        const auto at = std::size_t(best);
        if (normalised_[at] < voicingThreshold) return std::nullopt;
        // The peak between lags, from the parabola through it and its neighbours.
        const float a = normalised_[at - 1], b = normalised_[at], c = normalised_[at + 1];
        const float curve = a - 2 * b + c;
        const float shift = curve < 0 ? std::clamp(0.5f * (a - c) / curve, -0.5f, 0.5f) : 0.0f;
        return std::log(VoiceFeatures::sampleRate / (float(best) + shift));
    }

private:
    static constexpr int shortest = int(VoiceFeatures::sampleRate / highestPitch);
    static constexpr int longest = int(VoiceFeatures::sampleRate / lowestPitch);

    // The autocorrelation of `pitchWindow` values into `lags_`, lags 0 … half the transform.
    void correlate(const float* values) {
        std::fill(frame_.begin(), frame_.end(), 0.0f);
        std::copy_n(values, pitchWindow, frame_.begin());
        fft_.forward(frame_.data(), re_.data(), im_.data());
        // The power in the packed form: slot 0 holds the DC value and, imaginary, the Nyquist one.
        re_[0] *= re_[0];
        im_[0] *= im_[0];
        for (std::size_t k = 1; k < re_.size(); ++k) {
            re_[k] = re_[k] * re_[k] + im_[k] * im_[k];
            im_[k] = 0;
        }
        fft_.inverse(re_.data(), im_.data(), lags_.data());
    }

    platform::RealFFT fft_;
    std::vector<float> window_, frame_, re_, im_, lags_, windowed_, windowCorrelation_, normalised_, unlike_;
};

PitchTracker& pitchTracker() {
    thread_local PitchTracker tracker;
    return tracker;
}

}  // namespace

std::optional<VoiceFeatures::Moments> VoiceFeatures::pieceMoments(std::span<const float> piece,
                                                                  const Normalisation& normalisation) {
    auto frames = cepstralFrames(piece, rangeFloor, loudShare);
    if (normalisation.mean.size() != std::size_t(coefficients)) return std::nullopt;
    for (auto f : frames)
        for (int j = 0; j < coefficients; ++j) f[j] = (f[j] - normalisation.mean[j]) / normalisation.deviation[j];
    return momentsOf(frames, double(piece.size()) / sampleRate);
}

std::optional<float> VoiceFeatures::pitchAt(std::span<const float> recording, std::size_t centre) {
    return pitchTracker().logPitch(recording, centre);
}

float VoiceFeatures::loudestFrame(std::span<const float> slice) {
    const auto energies = frameEnergies(slice);
    return energies.empty() ? 0.0f : *std::max_element(energies.begin(), energies.end());
}

VoiceFeatures::Piece VoiceFeatures::readPiece(std::span<const float> recording, std::size_t from, std::size_t to,
                                              const Normalisation& normalisation, float sliceLoudest) {
    Piece out;
    if (normalisation.mean.size() != std::size_t(coefficients) || to <= from || to > recording.size()) return out;
    const auto piece = recording.subspan(from, to - from);
    std::vector<std::size_t> selected;
    auto frames = cepstralFrames(piece, rangeFloor, loudShare, &selected);
    const auto energies = frameEnergies(piece);
    std::vector<std::optional<float>> pitches(selected.size());
    std::vector<float> voiced;
    for (std::size_t n = 0; n < selected.size(); ++n) {
        pitches[n] = pitchAt(recording, from + selected[n] * hop + frameLength / 2);
        if (pitches[n]) voiced.push_back(*pitches[n]);
    }
    if (!voiced.empty()) {
        std::nth_element(voiced.begin(), voiced.begin() + std::ptrdiff_t(voiced.size() / 2), voiced.end());
        out.pitch = voiced[voiced.size() / 2];
    }
    constexpr std::size_t c = pitchedCoefficients;
    const double seconds = double(piece.size()) / sampleRate;
    Moments own{0, seconds, std::vector<double>(c), std::vector<double>(c * c)}, slice = own;
    std::array<double, c> x{};
    auto add = [&x](Moments& m) {
        m.frames += 1;
        for (std::size_t i = 0; i < c; ++i) {
            m.sum[i] += x[i];
            for (std::size_t j = 0; j < c; ++j) m.products[i * c + j] += x[i] * x[j];
        }
    };
    for (std::size_t n = 0; n < selected.size(); ++n) {
        if (!pitches[n]) continue;
        const auto f = frames[n];
        for (std::size_t j = 0; j < std::size_t(coefficients); ++j)
            x[j] = (f[j] - normalisation.mean[j]) / normalisation.deviation[j];
        x[c - 1] = *pitches[n];
        add(own);
        if (!(energies[selected[n]] < loudShare * sliceLoudest)) add(slice);
    }
    if (own.frames >= minimumFrames) out.moments = std::move(own);
    if (slice.frames > 0) out.sliceFrames = std::move(slice);
    return out;
}

VoiceFeatures::Moments& VoiceFeatures::Moments::operator+=(const Moments& other) {
    frames += other.frames;
    seconds += other.seconds;
    if (sum.empty()) {
        sum = other.sum;
        products = other.products;
        return *this;
    }
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += other.sum[i];
    for (std::size_t i = 0; i < products.size(); ++i) products[i] += other.products[i];
    return *this;
}

VoiceFeatures::Moments& VoiceFeatures::Moments::operator-=(const Moments& part) {
    frames -= part.frames;
    seconds -= part.seconds;
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] -= part.sum[i];
    for (std::size_t i = 0; i < products.size(); ++i) products[i] -= part.products[i];
    return *this;
}

VoiceFeatures::Moments& VoiceFeatures::Moments::scale(double factor) {
    frames *= factor;
    seconds *= factor;
    for (auto& x : sum) x *= factor;
    for (auto& x : products) x *= factor;
    return *this;
}

double VoiceFeatures::Moments::logDeterminant() const {
    constexpr double floor = varianceFloor;
    const std::size_t c = sum.size();
    if (!(frames > 0) || c == 0) return 0;
    // Cholesky of the covariance: the log-determinant is twice the sum of the log-diagonal.
    std::vector<double> a(c * c);
    for (std::size_t i = 0; i < c; ++i)
        for (std::size_t j = 0; j < c; ++j)
            a[i * c + j] = products[i * c + j] / frames - (sum[i] / frames) * (sum[j] / frames) + (i == j ? floor : 0);
    double logDet = 0;
    for (std::size_t j = 0; j < c; ++j) {
        double d = a[j * c + j];
        for (std::size_t k = 0; k < j; ++k) d -= a[j * c + k] * a[j * c + k];
        if (!(d > 1e-12)) d = 1e-12;
        const double root = std::sqrt(d);
        a[j * c + j] = root;
        logDet += 2 * std::log(root);
        for (std::size_t i = j + 1; i < c; ++i) {
            double v = a[i * c + j];
            for (std::size_t k = 0; k < j; ++k) v -= a[i * c + k] * a[j * c + k];
            a[i * c + j] = v / root;
        }
    }
    return logDet;
}

}  // namespace LorvanAudio
