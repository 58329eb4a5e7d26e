#pragma once
#include <string>
#include <vector>

#include "stt/LocalLLM.h"

namespace LorvanCore {

// The local language-model server the application starts: its built-in models and its address.
struct LocalLLMRunner {
    static constexpr int port = 8080;
    static const std::vector<LocalLLM>& catalog();
    // "http://localhost:8080/v1/chat/completions"
    static const std::string& endpointURL();
};

}  // namespace LorvanCore
