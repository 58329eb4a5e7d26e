#include "LorvanApp/Controllers/Meetings/Live/EndpointTextModel.h"

#include "polish/Client/CloudClient.h"

namespace LorvanApp {

std::string EndpointTextModel::prompt(const std::string& instructions, const std::string& input) {
    return instructions + "\n\n" + input;
}

std::string EndpointTextModel::complete(const std::string& instructions, const std::string& input,
                                        std::stop_token stop) {
    // A new client per call: a change of endpoint or token between calls is never mixed into one.
    const LorvanPolish::CloudClient client(endpoint_, token_, timeoutSeconds_);
    return client.complete(prompt(instructions, input), std::move(stop));
}

}  // namespace LorvanApp
