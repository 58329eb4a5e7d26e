#pragma once
#include <stop_token>
#include <string>

namespace LorvanCore {

// The one way the meeting core asks a text model: instructions and input in, the reply text out. Errors
// are the implementation's and reach the caller unchanged.
class MeetingTextModel {
public:
    virtual ~MeetingTextModel() = default;
    virtual std::string complete(const std::string& instructions, const std::string& input,
                                 std::stop_token stop = {}) = 0;
};

}  // namespace LorvanCore
