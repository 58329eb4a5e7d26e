/*
 * Plays a language-model endpoint over HTTP while the test steers it from its own thread. Setters
 * and route handlers share their state under one mutex, and one condition variable carries news
 * both ways: that a request is held, and that held requests may go. A completion request meets the
 * raw reply first, then the misbehaviour, then the rejected models, and finally the reply
 * function. The listing looks at its own misbehaviour and the model list alone.
 */
#include "polish/testing/LanguageModelServer.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/JsonLibrary.h"

namespace LorvanPolish::testing {

LanguageModelServer::LanguageModelServer() : LanguageModelServer(0) {}

LanguageModelServer::LanguageModelServer(int port) : reply_([](const std::string&) { return std::string("ok"); }) {
    // The routes are registered before the server starts, so the first request already finds them.
    server_.routes().Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
        handle(Format::openAI, req, res);
    });
    server_.routes().Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
        handle(Format::anthropic, req, res);
    });
    server_.routes().Get("/v1/models", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json data = nlohmann::json::array();
        std::unique_lock lock(mutex_);
        if (misbehaves(listingMisbehaviour_, lock, res)) return;
        // One id "m" gives {"data":[{"id":"m","object":"model"}],"object":"list"}; with no ids,
        // `data` stays an empty array.
        for (const auto& id : models_) data.push_back({{"id", id}, {"object", "model"}});
        res.set_content(nlohmann::json{{"object", "list"}, {"data", data}}.dump(), "application/json");
    });
    server_.start(port);
}

LanguageModelServer::~LanguageModelServer() {
    // A held handler waits without a time limit, so it is let go before the server is stopped.
    release();
    server_.stop();
}

void LanguageModelServer::answer(std::string text) {
    // A fixed text becomes a function that ignores its prompt, which leaves handle() with a single
    // path.
    answerWith([text = std::move(text)](const std::string&) { return text; });
}

void LanguageModelServer::answerWith(std::function<std::string(const std::string&)> reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

void LanguageModelServer::misbehave(Misbehaviour misbehaviour) {
    std::lock_guard lock(mutex_);
    misbehaviour_ = misbehaviour;
}

void LanguageModelServer::respondRaw(int status, std::string body, std::string contentType) {
    std::lock_guard lock(mutex_);
    raw_ = RawReply{status, std::move(body), std::move(contentType)};
}

void LanguageModelServer::misbehaveListing(Misbehaviour misbehaviour) {
    std::lock_guard lock(mutex_);
    listingMisbehaviour_ = misbehaviour;
}

void LanguageModelServer::behaveNormally() {
    std::lock_guard lock(mutex_);
    // Also forgets the rejected models, but keeps the reply function, the listed models and an
    // earlier release().
    raw_.reset();
    misbehaviour_ = listingMisbehaviour_ = Misbehaviour::none;
    rejected_.clear();
}

void LanguageModelServer::listModels(std::vector<std::string> ids) {
    std::lock_guard lock(mutex_);
    models_ = std::move(ids);
}

void LanguageModelServer::rejectModel(std::string id) {
    std::lock_guard lock(mutex_);
    rejected_.push_back(std::move(id));
}

void LanguageModelServer::release() {
    {
        std::lock_guard lock(mutex_);
        // The flag is never lowered again: after the first release, a later `neverAnswers` request
        // gets its 504 at once.
        released_ = true;
    }
    changed_.notify_all();
}

bool LanguageModelServer::waitUntilHolding() const {
    // Returns at once if a request is already held, and false when the bound passes without one.
    std::unique_lock lock(mutex_);
    // A generous bound, only so that a broken test fails instead of hanging.
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return holding_ > 0; });
}

std::optional<std::string> LanguageModelServer::prompt(const std::string& body) {
    // Parsing with exceptions turned off makes a malformed body a discarded value, which gives
    // nothing instead of throwing.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto messages = json.find("messages");
    if (messages == json.end() || !messages->is_array() || messages->empty()) return std::nullopt;
    // Both formats keep their messages in the same place, so one reader serves both. The role is
    // not checked, and content that is a list of blocks instead of a string gives nothing.
    const auto& first = messages->front();
    if (!first.is_object() || !first.contains("content") || !first["content"].is_string()) return std::nullopt;
    return first["content"].get<std::string>();
}

// The caller must hold `lock`. True means the response is filled in and the handler must return
// without touching it.
bool LanguageModelServer::misbehaves(Misbehaviour misbehaviour, std::unique_lock<std::mutex>& lock,
                                     httplib::Response& res) {
    switch (misbehaviour) {
        case Misbehaviour::none:
            return false;
        case Misbehaviour::unauthorized:
            res.status = 401;
            res.set_content(R"({"error":{"message":"Invalid API key","type":"authentication_error"}})",
                            "application/json");
            return true;
        case Misbehaviour::rateLimited:
            res.status = 429;
            res.set_content(R"({"error":{"message":"Rate limit reached","type":"rate_limit_error"}})",
                            "application/json");
            return true;
        case Misbehaviour::serverError:
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain");
            return true;
        case Misbehaviour::htmlPage:
            // No status is set, so the library's default of 200 goes out with the page.
            res.set_content("<!DOCTYPE html><html><body><h1>Welcome</h1></body></html>", "text/html");
            return true;
        case Misbehaviour::bodyCutShort:
            // Announces 1000 bytes, sends a few and ends the connection.
            res.set_content_provider(1000, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                // 18 is the exact length of the fragment; returning false then ends the body 982
                // bytes short of the announced 1000.
                sink.write(R"({"choices":[{"mess)", 18);
                return false;
            });
            return true;
        case Misbehaviour::neverAnswers:
            // Counted before the notification, so that waitUntilHolding() finds the count raised
            // when it wakes.
            ++holding_;
            changed_.notify_all();
            // Waiting gives up the mutex, so setters, other requests and release() still get
            // through while this one is held.
            changed_.wait(lock, [this] { return released_; });
            --holding_;
            res.status = 504;
            return true;
    }
    return false;
}

void LanguageModelServer::handle(Format format, const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    // A raw reply wins over a misbehaviour set at the same time, until behaveNormally() removes
    // it.
    if (raw_) {
        res.status = raw_->status;
        res.set_content(raw_->body, raw_->contentType);
        return;
    }
    if (misbehaves(misbehaviour_, lock, res)) return;
    // A body that is not JSON is not refused: it skips the model check, and the reply function
    // gets an empty prompt.
    const auto request = nlohmann::json::parse(req.body, nullptr, false);
    if (request.is_object() && request.contains("model") && request["model"].is_string() &&
        std::find(rejected_.begin(), rejected_.end(), request["model"].get<std::string>()) != rejected_.end()) {
        res.status = 404;
        res.set_content(nlohmann::json{{"error",
                                        {{"message", "The model `" + request["model"].get<std::string>() +
                                                         "` does not exist"},
                                         {"type", "invalid_request_error"}}}}
                            .dump(),
                        "application/json");
        return;
    }
    // The test's reply function runs unlocked, so it may use the server itself.
    const auto reply = reply_;
    // The function was copied under the lock, so an answerWith() from now on affects later
    // requests and not this one.
    lock.unlock();
    const auto text = reply(prompt(req.body).value_or(""));
    nlohmann::json body;
    // The formats differ only in the envelope: the text sits at choices[0].message.content in one
    // and at content[0].text in the other.
    if (format == Format::openAI) {
        body = {{"id", "chatcmpl-test"},
                {"object", "chat.completion"},
                {"choices", nlohmann::json::array({{{"index", 0},
                                                    {"message", {{"role", "assistant"}, {"content", text}}},
                                                    {"finish_reason", "stop"}}})}};
    } else {
        body = {{"id", "msg_test"},
                {"type", "message"},
                {"role", "assistant"},
                {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})},
                {"stop_reason", "end_turn"}};
    }
    res.set_content(body.dump(), "application/json");
}

}  // namespace LorvanPolish::testing
