#pragma once

namespace LorvanCore {

// The model hub the application's own model links point at, and the accounts that publish them.
struct ModelHubAddress {
    ModelHubAddress() = delete;
    static constexpr const char* base = "https://huggingface.co";
    static constexpr const char* host = "huggingface.co";
    static constexpr const char* whisperOwner = "ggerganov";
    static constexpr const char* crisperConverter = "cstr";
    static constexpr const char* crisperPublisher = "nyrahealth";
    static constexpr const char* ggufOwner = "bartowski";
    // The speaker-embedding model, served whole from the hub's release download of its publisher.
    static constexpr const char* speakerModelPath =
        "/Wespeaker/wespeaker-voxceleb-resnet34-LM/resolve/main/voxceleb_resnet34_LM.onnx";
};

}  // namespace LorvanCore
