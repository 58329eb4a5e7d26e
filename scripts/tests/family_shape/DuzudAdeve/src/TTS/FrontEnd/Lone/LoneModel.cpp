namespace DuzudAdeve {

std::optional<std::string> LoneModel::phonemize(const std::string& word) {
    // input_ids: int32 [1, L] -> logits: float32 [1, L, V].
    const auto output = impl_->model->prediction(inputs);
    return read(output);
}

}  // namespace DuzudAdeve
