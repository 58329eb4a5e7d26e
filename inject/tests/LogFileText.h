#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "LorvanCore/Services/Log.h"

namespace LorvanInject::testing {

// What the application's log file holds now (the tests point XDG_STATE_HOME at a scratch folder).
inline std::string logFileText() {
    std::ifstream in(LorvanCore::Log::fileURL());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace LorvanInject::testing
