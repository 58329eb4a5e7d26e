#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Every Cohere failure: the case's prefix followed by its detail ("Invalid input: …").
class CohereAsrError : public platform::LocalizedError {
public:
    enum class Kind { modelNotFound, encodingFailed, decodingFailed, invalidInput, generationFailed };

    static CohereAsrError modelNotFound(const std::string& detail);
    static CohereAsrError encodingFailed(const std::string& detail);
    static CohereAsrError decodingFailed(const std::string& detail);
    static CohereAsrError invalidInput(const std::string& detail);
    // Raised by no Cohere operation: kept for callers of the package.
    static CohereAsrError generationFailed(const std::string& detail);

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    CohereAsrError(Kind kind, const std::string& prefix, std::string detail)
        : LocalizedError(prefix + detail), kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

}  // namespace DuzudAdeve
