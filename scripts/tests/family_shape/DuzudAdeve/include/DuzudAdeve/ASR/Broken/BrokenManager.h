/*
 * Declares a non-copyable manager that loads models and turns raw samples or a named file into
 * text, with static integer helpers and a replaceable clock beside it.
 */
#pragma once
#include <functional>
#include <string>

namespace DuzudAdeve {

class BrokenManager {
public:
    BrokenManager();
    ~BrokenManager();
    BrokenManager(const BrokenManager&) = delete;
    BrokenManager& operator=(const BrokenManager&) = delete;

    void loadModels();
    bool isAvailable() const;
    void cleanup();
    std::string transcribe(const float* samples, int count);
    std::string transcribe(const std::string& file);
    // Helpers that belong in an internals header, public by mistake.
    static int frameCount(int samples);
    static int paddedLength(int samples);
    static double secondsOf(int samples);
    static int chunkCount(int samples, int window);
    static int overlapFrames(double seconds);
    static int mergedLength(int a, int b);
    static int blankId(int version);
    static int layerCount(int version);
    static int hiddenSize(int version);
    static bool fusedEncoder(int version);
    static int windowSamples();
    // A process-wide clock that tests swap.
    static void setClockForTesting(std::function<double()> clock);

    // Public and mutable, so outside code can write it as well as read it.
    int lastTokenCount = 0;
    // Fixed for the life of the object; a const member would rule out assignment even without the
    // deleted operator.
    const int sampleRate = 16000;

private:
    int secret_ = 0;
};

}  // namespace DuzudAdeve
