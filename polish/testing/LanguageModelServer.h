#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/testing/LoopbackServer.h"

namespace LorvanPolish::testing {

// A language-model endpoint on 127.0.0.1 for tests: answers chat completions ("/v1/chat/completions")
// in the OpenAI-compatible format and messages ("/v1/messages") in the Anthropic format, lists models
// ("/v1/models"), records every request, and misbehaves on demand.
class LanguageModelServer {
public:
    enum class Misbehaviour {
        none,
        unauthorized,  // 401 with a JSON error
        rateLimited,   // 429 with a JSON error
        serverError,   // 500 with a plain-text body
        htmlPage,      // 200 with an HTML page instead of JSON
        bodyCutShort,  // 200 whose connection closes before the announced length arrived
        neverAnswers,  // holds the request until release() or the server's end
    };

    LanguageModelServer();
    // On that port of 127.0.0.1, as a program a user starts there would be; throws when it is taken.
    explicit LanguageModelServer(int port);
    ~LanguageModelServer();

    // The reply text, the same for every prompt ("ok" at first).
    void answer(std::string text);
    // The reply text chosen per prompt (the user message's content).
    void answerWith(std::function<std::string(const std::string& prompt)> reply);
    void misbehave(Misbehaviour misbehaviour);
    // The same for the model listing, which otherwise always answers.
    void misbehaveListing(Misbehaviour misbehaviour);
    // The status and body sent instead of an answer, as they stand.
    void respondRaw(int status, std::string body, std::string contentType = "application/json");
    // Answers again (after misbehave or respondRaw).
    void behaveNormally();
    void listModels(std::vector<std::string> ids);
    // Requests for this model get a 404 as for a model the server does not have; the others answer.
    void rejectModel(std::string id);
    // Lets every held request go (it then gets a 504).
    void release();

    std::string openAIURL() const { return server_.url("/v1/chat/completions"); }
    std::string anthropicURL() const { return server_.url("/v1/messages"); }
    std::string url(std::string_view path) const { return server_.url(path); }

    std::vector<platform::testing::LoopbackServer::ReceivedRequest> requests() const { return server_.requests(); }
    std::size_t requestCount() const { return server_.requestCount(); }
    // Whether a request is being held now (for a test that must know it arrived before cancelling).
    bool waitUntilHolding() const;

    // The user message of a request body, or nothing.
    static std::optional<std::string> prompt(const std::string& body);

private:
    enum class Format { openAI, anthropic };
    void handle(Format format, const httplib::Request& request, httplib::Response& response);
    // Answers as the misbehaviour says, with the lock held; false when it is none.
    bool misbehaves(Misbehaviour misbehaviour, std::unique_lock<std::mutex>& lock, httplib::Response& response);

    platform::testing::LoopbackServer server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::function<std::string(const std::string&)> reply_;
    Misbehaviour misbehaviour_ = Misbehaviour::none;
    Misbehaviour listingMisbehaviour_ = Misbehaviour::none;
    struct RawReply {
        int status;
        std::string body, contentType;
    };
    std::optional<RawReply> raw_;
    std::vector<std::string> models_;
    std::vector<std::string> rejected_;
    bool released_ = false;
    int holding_ = 0;
};

}  // namespace LorvanPolish::testing
