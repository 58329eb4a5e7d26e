#pragma once
#include <memory>

#include "DuzudAdeve/TTS/FrontEnd/MandarinPolyphoneCatalog.h"

namespace platform {
class NeuralModel;
}

namespace DuzudAdeve {

// The g2pW polyphone model: chooses the reading of each polyphonic character of a text among the
// catalogue's candidates. The caller loads the model (g2pw.mlmodelc). One prediction at a time: callers
// wait for the running one.
class MandarinG2pwModel {
public:
    MandarinG2pwModel(std::shared_ptr<const platform::NeuralModel> model, MandarinBertTokenizer tokenizer,
                      MandarinPolyphoneCatalog catalog, int maxLength = MandarinBertTokenizer::defaultMaxLength);
    ~MandarinG2pwModel();
    MandarinG2pwModel(const MandarinG2pwModel&) = delete;
    MandarinG2pwModel& operator=(const MandarinG2pwModel&) = delete;

private:
    friend struct MandarinG2pwModelInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
