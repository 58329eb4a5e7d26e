#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace platform {
class RealFFT;
}

namespace DuzudAdeve {

// Log-mel spectrograms of mono float audio (Hann window, Slaney mel scale with area normalisation,
// natural logarithm), the feature front end of the engines that take mel features.
class AudioMelSpectrogram {
public:
    enum class PaddingMode { center, prePadded };
    enum class LogFloorMode { additive, clamped };
    static constexpr float defaultPreemph = 0.97f;

    struct Result {
        std::vector<std::vector<std::vector<float>>> mel;  // one batch of nMels rows of melLength values
        int melLength = 0;
    };
    struct FlatResult {
        std::vector<float> mel;
        int melLength = 0;  // frames computed from audio
        int numFrames = 0;  // frames held, rounded up to padTo
    };

    // hopLength must be positive and winLength at most nFFT. A transform length the FFT refuses
    // (odd) leaves every power spectrum zero, so every value is the logarithm of the floor.
    AudioMelSpectrogram(int sampleRate = 16000, int nMels = 128, int nFFT = 512, int hopLength = 160,
                        int winLength = 400, float preemph = defaultPreemph, int padTo = 1,
                        float logFloor = 5.960464477539063e-08f /* 2^-24 */,
                        LogFloorMode logFloorMode = LogFloorMode::additive, bool windowPeriodic = false);
    ~AudioMelSpectrogram();

    // No padding, no pre-emphasis; windows start at the frame start.
    Result compute(std::span<const float> audio) const;
    // Centred, pre-emphasised, mel-major: band m of frame i at m × numFrames + i.
    FlatResult computeFlat(std::span<const float> audio, float lastAudioSample = 0);
    // Pre-emphasised, frame-major: band m of frame i at i × nMels + m.
    FlatResult computeFlatTransposed(std::span<const float> audio, float lastAudioSample = 0,
                                     PaddingMode paddingMode = PaddingMode::center,
                                     std::optional<int> expectedFrameCount = std::nullopt);

    int nFFT() const { return nFFT_; }
    int hopLength() const { return hopLength_; }
    int winLength() const { return winLength_; }
    int nMels() const { return nMels_; }
    std::vector<std::vector<float>> getFilterbank() const;
    const std::vector<float>& getHannWindow() const { return hannWindow_; }

    static std::vector<float> createHannWindow(int length, bool periodic);
    static std::vector<std::vector<float>> createMelFilterbank(int nFFT, int nMels, int sampleRate, float fMin,
                                                               float fMax);

private:
    int bins() const { return nFFT_ / 2 + 1; }
    void powerSpectrum(platform::RealFFT* fft, const float* frame, float* power) const;
    void melFrame(const float* power, float* energies) const;  // log mel energies of one frame
    float logOf(float energy) const;
    // Pre-emphasised audio inside `pad` zeros on each side, into the padded work buffer.
    void fillPadded(std::span<const float> audio, float lastAudioSample, int pad);
    // Frames 0 … frames−1 of the padded buffer; `store` receives (frame index, log energies).
    template <typename Store>
    void centredFrames(int frames, int paddedLength, Store&& store);

    int sampleRate_, nMels_, nFFT_, hopLength_, winLength_, padTo_;
    float preemph_, logFloor_;
    LogFloorMode logFloorMode_;
    std::vector<float> hannWindow_;
    std::vector<float> melFilterbankFlat_;
    // Each band's non-zero bins [first, last): the product touches only those.
    std::vector<std::pair<int, int>> bandSpan_;
    std::unique_ptr<platform::RealFFT> fft_;

    std::mutex workLock_;  // the flat forms share the work buffers
    std::vector<float> padded_, frame_, powerSpec_, energies_;
};

}  // namespace DuzudAdeve
