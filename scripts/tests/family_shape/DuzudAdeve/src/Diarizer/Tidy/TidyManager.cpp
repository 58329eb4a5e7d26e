namespace DuzudAdeve {

void TidyManager::loadModels(std::stop_token stop) {
    for (int i = 0; i < 2; ++i) {
        // audio: float32 [n, 1, window]
        // -> segments: float32 [n, frames, classes].
        result = model.prediction(
            Provider({{"audio", input}}));
    }
    // embeddings: float32 [1, 256] -> rho: float32 [1, 128].
    pldaSession->run(inputs);
    const char* text = "model.prediction(x) inside a string is no call";
    runner.run();  // not a model
}

}  // namespace DuzudAdeve
