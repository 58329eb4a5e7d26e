// One model call with its contract and one without.
namespace DuzudAdeve {

void BrokenManager::loadModels() {
    // audio_signal: float32 [1, N]; audio_length: int32 [1] -> mel: float32 [1, 128, T].
    const auto mel = preprocessor->prediction(input, options);
    // The encoder runs next.
    const auto encoded =
        encoder->prediction(mel, options);
}

}  // namespace DuzudAdeve
