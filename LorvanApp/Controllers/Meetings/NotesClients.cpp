/*
 * Gives the notes model a client maker: each call builds a cloud client from the endpoint, its
 * stored token and the timeout, and returns a sender that owns a copy.
 */
#include "LorvanApp/Controllers/Meetings/NotesClients.h"

#include "polish/Client/CloudClient.h"

namespace LorvanApp {

LorvanCore::NotesModel::Seams notesClients() {
    LorvanCore::NotesModel::Seams seams;
    seams.client = [](const LorvanCore::CloudEndpoint& endpoint, double timeout) -> LorvanCore::PromptSender {
        LorvanPolish::CloudClient client(endpoint, LorvanPolish::CloudClient::storedToken(endpoint), timeout);
        return [client](const std::string& prompt, std::stop_token stop) { return client.complete(prompt, stop); };
    };
    return seams;
}

}  // namespace LorvanApp
