/*
 * Checks what CloudClient sends, how it reads replies and which errors it raises, mostly against a
 * scripted server on the loopback interface that records each request. Where nothing may be sent,
 * a counting HTTP client takes the network's place, and the token test uses a keyring in memory.
 * The cancellation and deadline tests depend on their order: make the server hold, start the call
 * on another thread, wait until the request is held, and only then stop it or advance the clock.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "LorvanCore/testing/CredentialStoreReset.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/http/HttpClient.h"
#include "polish/Client/CloudClient.h"
#include "polish/testing/LanguageModelServer.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanPolish {
namespace {

using LorvanCore::CloudAPIFormat;
using LorvanCore::CloudEndpoint;
using Misbehaviour = testing::LanguageModelServer::Misbehaviour;

// Mixes what JSON must escape (quotes, backslash, tab, line break) with what may stay as it is
// (slashes, umlauts, an arrow). The golden bodies contain this text, so a change here needs new
// fixture files.
const std::string kPrompt = "Grüße \"and/or\" \\ tab\there\nline 2 </tag> \u2192";

// Opened in binary mode so that the comparison is byte for byte. A missing file is reported by
// name and gives an empty string, so the comparison that follows fails too.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(MIRAVO_SOURCE_DIR) + "/polish/tests/fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts what would leave the machine, and sends nothing.
class CountingHttp : public platform::HttpClient {
public:
    int sent = 0;
    // Answers with a valid reply, so an endpoint wrongly let through would succeed and be noticed
    // twice: by the missing error and by the count.
    platform::HttpResponse send(const platform::HttpRequest&, std::stop_token) override {
        ++sent;
        return {200, {}, R"({"choices":[{"message":{"content":"ok"}}]})", ""};
    }
};

// Runs the call and returns the sentence of its PolishError. A call that throws nothing is
// recorded as a test failure; an exception of another type passes through to the test framework.
template <class F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const PolishError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no PolishError";
    return {};
}

// The framework builds a new fixture for each test, so requests, replies and misbehaviours never
// carry over. The endpoints take their URLs from the running server.
class CloudClientServer : public ::testing::Test {
protected:
    CloudEndpoint openAI() const { return {CloudAPIFormat::openAICompatible, server.openAIURL(), "org/model-7b"}; }
    CloudEndpoint anthropic() const { return {CloudAPIFormat::anthropic, server.anthropicURL(), "claude-test"}; }
    testing::LanguageModelServer server;
};

TEST_F(CloudClientServer, OpenAICompatibleRequestHasItsHeadersAndGoldenBody) {
    // The blanks around the reply show that complete() trims: "  ok\n" comes back as "ok".
    server.answer("  ok\n");
    EXPECT_EQ(CloudClient(openAI(), "sk-test", 20).complete(kPrompt), "ok");
    // On the loopback interface no token is needed, and none is sent.
    EXPECT_EQ(CloudClient(openAI(), "", 20).complete(kPrompt), "ok");

    const auto requests = server.requests();
    // An assertion that ends the test, because the indexed checks below need both entries. The
    // calls ran one after the other, so entry 0 is the one with the token.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/v1/chat/completions");
        EXPECT_EQ(r.headers.value("Content-Type"), "application/json");
        // Both bodies match the same file, so the token affects the headers and nothing else.
        EXPECT_EQ(r.body, fixture("request-openai.json"));
        EXPECT_FALSE(r.headers.value("x-api-key"));
        EXPECT_FALSE(r.headers.value("anthropic-version"));
    }
    EXPECT_EQ(requests[0].headers.value("Authorization"), "Bearer sk-test");
    EXPECT_FALSE(requests[1].headers.value("Authorization"));
}

TEST_F(CloudClientServer, AnthropicRequestHasItsHeadersAndGoldenBody) {
    server.answer("Polished.");
    EXPECT_EQ(CloudClient(anthropic(), "ak-test", 20).complete(kPrompt), "Polished.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/messages");
    EXPECT_EQ(requests[0].headers.value("x-api-key"), "ak-test");
    EXPECT_EQ(requests[0].headers.value("anthropic-version"), "2023-06-01");
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].headers.value("Authorization"));
    EXPECT_EQ(requests[0].body, fixture("request-anthropic.json"));

    // Without a token an Anthropic endpoint fails before anything is sent, also on the loopback interface.
    try {
        CloudClient(anthropic(), "", 20).complete(kPrompt);
        ADD_FAILURE() << "no error";
    } catch (const PolishError& e) {
        EXPECT_EQ(e.kind(), PolishError::Kind::missingAPIKey);
        EXPECT_STREQ(e.what(), "This endpoint needs a token. Save one in Models.");
    }
    // Still the one request from the first call, so the call without a token never reached the
    // server.
    EXPECT_EQ(server.requestCount(), 1u);
}

// Each case breaks one precondition (token, URL or model name) and expects the sentence for it.
// The counter is shared by all cases and read once at the end, so a single request from any of
// them fails the test.
TEST(CloudClient, NothingLeavesTheMachineForAnEndpointThatCannotBeUsed) {
    struct Case {
        CloudEndpoint endpoint;
        std::string token, message;
    };
    const std::vector<Case> cases{
        {{CloudAPIFormat::openAICompatible, "https://llm.example.com/v1/chat/completions", "m"},
         "",
         "The endpoint token is missing. Open Models and save it once. Your transcription is retained locally."},
        {{CloudAPIFormat::anthropic, "https://llm.example.com/v1/messages", "m"},
         "",
         "The endpoint token is missing. Open Models and save it once. Your transcription is retained locally."},
        {{CloudAPIFormat::openAICompatible, "  ", "m"}, "t", "Enter the endpoint URL."},
        {{CloudAPIFormat::openAICompatible, "ftp://llm.example.com/v1", "m"},
         "t",
         "That is not a valid http or https URL."},
        {{CloudAPIFormat::openAICompatible, "https://llm.example.com/v1", " "},
         "t",
         "Enter the model name the endpoint expects."},
        // Usable once trimmed, but the stored text itself is what is sent to.
        {{CloudAPIFormat::openAICompatible, " https://llm.example.com/v1", "m"},
         "t",
         " https://llm.example.com/v1 is not a valid URL."},
    };
    CountingHttp http;
    for (const auto& c : cases) {
        // Adds the case's URL to a failure message, since all cases share the same check.
        SCOPED_TRACE(c.endpoint.url);
        EXPECT_EQ(failure([&] { CloudClient(c.endpoint, c.token, 20, http).complete("p"); }), c.message);
    }
    EXPECT_EQ(http.sent, 0);
}

TEST_F(CloudClientServer, StatusesOtherThan200AreFailuresWithTheBodyCut) {
    // The cut counts characters, not bytes: 450 times "ä" is 900 bytes in UTF-8, and the message
    // keeps 400 of them, which is 800 bytes, with no letter split.
    std::string long_;
    for (int i = 0; i < 450; ++i) long_ += "ä";
    std::string cut;
    for (int i = 0; i < 400; ++i) cut += "ä";
    struct Case {
        int status;
        std::string body, message;
    };
    // The 201 carries a perfectly readable reply and still counts as a failure. In the 502, the
    // byte C3 opens a two-byte character that 28 cannot finish, so the text is not valid UTF-8 and
    // "<no body>" takes its place; a body that is merely empty stays empty.
    const std::vector<Case> cases{
        {201, R"({"choices":[{"message":{"content":"ok"}}]})",
         R"(The endpoint returned 201: {"choices":[{"message":{"content":"ok"}}]})"},
        {500, long_, "The endpoint returned 500: " + cut},
        {502, std::string("bad \xC3\x28 bytes"), "The endpoint returned 502: <no body>"},
        {503, "", "The endpoint returned 503: "},
    };
    for (const auto& c : cases) {
        server.respondRaw(c.status, c.body, "text/plain");
        EXPECT_EQ(failure([&] { CloudClient(openAI(), "", 20).complete("p"); }), c.message);
    }
}

TEST_F(CloudClientServer, MisbehavingServers) {
    struct Case {
        Misbehaviour misbehaviour;
        std::string message;
    };
    // The HTML page arrives with status 200, so its error comes from reading the reply, while the
    // other three come from the status and quote the body.
    const std::vector<Case> cases{
        {Misbehaviour::unauthorized,
         R"(The endpoint returned 401: {"error":{"message":"Invalid API key","type":"authentication_error"}})"},
        {Misbehaviour::rateLimited,
         R"(The endpoint returned 429: {"error":{"message":"Rate limit reached","type":"rate_limit_error"}})"},
        {Misbehaviour::serverError, "The endpoint returned 500: Internal Server Error"},
        {Misbehaviour::htmlPage, "Could not read the reply from the endpoint."},
    };
    for (const auto& c : cases) {
        server.misbehave(c.misbehaviour);
        EXPECT_EQ(failure([&] { CloudClient(anthropic(), "k", 20).complete("p"); }), c.message);
    }
    // A body cut short is a transport failure, passed on as the platform's own error.
    server.misbehave(Misbehaviour::bodyCutShort);
    EXPECT_THROW(CloudClient(openAI(), "", 20).complete("p"), platform::PlatformError);
    server.behaveNormally();
    // The same server answers again, so the broken exchange before it left nothing behind that
    // disturbs a new client.
    EXPECT_EQ(CloudClient(openAI(), "", 20).complete("p"), "ok");
}

TEST(CloudClient, ReplyTextExtraction) {
    // Text is looked for in the content blocks first, joined whatever their type as long as they
    // have some: "Hello " and "world" become one string, and the block without text is skipped. An
    // empty result moves on to the first choice's message and then to that choice's own text.
    // Blanks count as text here and are returned untrimmed; a null, a missing list, a wrong type
    // or a body that is not JSON gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {R"({"content":[{"type":"text","text":"Hello "},{"type":"tool_use"},{"type":"other","text":"world"}]})",
         "Hello world"},
        {R"({"content":[{"type":"text","text":""}],"choices":[{"message":{"content":"from choices"}}]})",
         "from choices"},
        {R"({"choices":[{"message":{"content":""},"text":"legacy"}]})", "legacy"},
        {R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})", "first"},
        {R"({"choices":[{"message":{"content":"  "}}]})", "  "},
        {R"({"choices":[]})", std::nullopt},
        {R"({"choices":[{"message":{"content":null}}]})", std::nullopt},
        {R"({"content":"a string"})", std::nullopt},
        {R"(["not","an","object"])", std::nullopt},
        {"<html></html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, text] : cases) EXPECT_EQ(CloudClient::extractText(body), text) << body;
    // Forward slashes stay as they are.
    EXPECT_EQ(CloudClient::encode({{"url", "a/b"}}), R"({"url":"a/b"})");
}

TEST_F(CloudClientServer, AReplyOfOnlyWhiteSpaceIsEmptyAndTestAcceptsAnyAnswer) {
    server.answer(" \n ");
    // A blank answer is a valid, empty result and not an error, which lets the caller decide what
    // to use instead.
    EXPECT_EQ(CloudClient(openAI(), "", 20).complete("p"), "");
    server.answer("Sure thing!");
    EXPECT_EQ(CloudClient(openAI(), "", 20).test(), "Sure thing!");
    // The last recorded request is the one test() sent, and it shows the fixed prompt. The answer
    // did not follow that prompt and was accepted all the same.
    EXPECT_EQ(testing::LanguageModelServer::prompt(server.requests().back().body), "Reply with the single word: ok");
}

// A 307 asks for the same request to be repeated at another address, which would take the token
// header along. The client treats it like other statuses that are not 200, and the count of one
// shows that nothing was repeated here.
TEST_F(CloudClientServer, RedirectsAreNotFollowedSoTheTokenStaysWithItsHost) {
    server.respondRaw(307, "", "text/plain");
    EXPECT_EQ(failure([&] { CloudClient(anthropic(), "ak-test", 20).complete("p"); }), "The endpoint returned 307: ");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(CloudClientServer, TheClientsTimeOutEndsAReplyThatNeverComes) {
    server.misbehave(Misbehaviour::neverAnswers);
    try {
        // The limit is 0.2 seconds of real time, which keeps the test short. The error is the
        // platform's own and not a PolishError, so callers have to expect both types.
        CloudClient(openAI(), "", 0.2).complete("p");
        ADD_FAILURE() << "no error";
    } catch (const platform::PlatformError& e) {
        EXPECT_TRUE(e.isURL(platform::URLErrorCode::timedOut)) << e.logDescription();
    }
    // Lets the handler finish, as it stays held on the server's side after the client has given
    // up.
    server.release();
}

TEST_F(CloudClientServer, CancellingStopsTheExchange) {
    server.misbehave(Misbehaviour::neverAnswers);
    std::stop_source stop;
    // With a limit of 600 seconds, the stop request is what ends the call and not the client's own
    // time-out. The call blocks, so it needs a thread of its own.
    auto call =
        std::async(std::launch::async, [&] { return CloudClient(openAI(), "", 600).complete("p", stop.get_token()); });
    // Without this wait the stop could come before the request was sent, and the test would not
    // show that a running exchange is broken off.
    ASSERT_TRUE(server.waitUntilHolding());
    stop.request_stop();
    EXPECT_THROW(call.get(), platform::CancellationError);
    server.release();
}

TEST_F(CloudClientServer, ADeadlineStopsTheExchangeInVirtualTime) {
    server.misbehave(Misbehaviour::neverAnswers);
    platform::VirtualClock clock;
    // The operation outlives the deadline, so it owns what it touches.
    auto seen = std::make_shared<std::stop_token>();
    // Client and token holder are captured by value, so they stay alive for an operation that is
    // still winding down after withTimeout() has returned. The clock is captured by reference and
    // outlives the call, which ends at get().
    auto call = std::async(std::launch::async, [&clock, seen, client = CloudClient(openAI(), "", 600)] {
        return LorvanCore::withTimeout<std::string>(
            20, "Polishing",
            [seen, client](std::stop_token stop) {
                *seen = stop;
                return client.complete("p", stop);
            },
            {}, clock.timers());
    });
    ASSERT_TRUE(server.waitUntilHolding());
    // The timer must exist before the clock moves. If time were advanced first, the 20 seconds
    // would be counted from the later moment and the deadline would never come.
    ASSERT_TRUE(clock.waitForPendingTimers(1));
    // Exactly the limit given to withTimeout(), so reaching the deadline is enough and no real
    // time has to pass.
    clock.advance(std::chrono::seconds(20));
    try {
        call.get();
        ADD_FAILURE() << "no error";
    } catch (const LorvanCore::TimedOutError& e) {
        EXPECT_STREQ(e.what(), "Polishing did not finish within 20s.");
    }
    // The request reached the server after the token was stored, and the server is still holding it.
    EXPECT_TRUE(seen->stop_requested());
    server.release();
}

TEST_F(CloudClientServer, ListsTextModels) {
    // Six ids go in and three come out: the embedding and whisper entries are dropped, the second
    // "gpt-b" is merged with the first, and sorting ignores case, which puts "GPT-a" before
    // "gpt-A2" and "gpt-b".
    server.listModels({"gpt-b", "text-embedding-3", "GPT-a", "gpt-b", "whisper-1", "gpt-A2"});
    CloudEndpoint endpoint = openAI();
    // The trailing slash and the query must both disappear when the listing address is derived:
    // "/v1/chat/completions/?key=1" leads to "/v1/models".
    endpoint.url = server.url("/v1/chat/completions/?key=1");
    EXPECT_EQ(CloudClient(endpoint, "sk", 20).listModels(), (std::vector<std::string>{"GPT-a", "gpt-A2", "gpt-b"}));
    const auto request = server.requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/models");
    EXPECT_EQ(request.headers.value("Authorization"), "Bearer sk");

    // Anthropic's headers go also with an empty token (the test server keeps no field whose value is
    // empty); there is no token check for a listing.
    endpoint.format = CloudAPIFormat::anthropic;
    CloudClient(endpoint, "", 20).listModels();
    EXPECT_EQ(server.requests().back().headers.value("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(server.requests().back().headers.value("Authorization"));

    // A list that holds nothing but dropped entries is an error, not an empty result, so a caller
    // that gets a list can count on at least one model.
    server.listModels({"text-embedding-3"});
    EXPECT_EQ(failure([&] { CloudClient(endpoint, "", 20).listModels(); }), "The endpoint listed no text models.");
    // The server has no route under "/v2", so the listing gets a 404, whose number appears in the
    // message.
    endpoint.url = server.url("/v2/chat/completions");
    EXPECT_EQ(failure([&] { CloudClient(endpoint, "", 20).listModels(); }),
              "The endpoint did not list its models (404).");
    endpoint.url = "not a url";
    EXPECT_EQ(failure([&] { CloudClient(endpoint, "", 20).listModels(); }), "not a url is not a valid URL.");
}

// A keyring in memory.
class MemoryKeychain : public platform::Keychain {
public:
    // Keyed by service and account together, so the same account under another service is a
    // different entry.
    std::map<std::pair<std::string, std::string>, std::string> items;
    int reads = 0;
    ReadResult read(const std::string& service, const std::string& account, bool) override {
        // Counted before the lookup, so a read that finds nothing counts as well.
        ++reads;
        auto it = items.find({service, account});
        if (it == items.end()) return {platform::KeychainStatus::itemNotFound, {}};
        return {platform::KeychainStatus::success, it->second};
    }
    int update(const std::string& service, const std::string& account, const std::string& data) override {
        // Creates the entry when it is absent, so unlike a keyring that insists on an existing
        // item it always succeeds; add() can therefore simply pass its data on.
        items[{service, account}] = data;
        return platform::KeychainStatus::success;
    }
    int add(const std::string& service, const std::string& account, const std::string& data,
            const std::string&) override {
        return update(service, account, data);
    }
    int remove(const std::string& service, const std::string& account) override {
        return items.erase({service, account}) ? platform::KeychainStatus::success
                                               : platform::KeychainStatus::itemNotFound;
    }
};

// All three endpoints have a saved secret, so an empty result means that the token was not looked
// up, not that it was absent.
TEST(CloudClient, StoredTokenIsReadOnlyForTheEndpointsOwnHostAndNotForALocalServer) {
    // The home and XDG variables point to a scratch folder, so paths derived from them do not lead
    // to the user's own files.
    platform::testing::ScratchFolder home("polish-home");
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::setenv(variable, home.path().c_str(), 1);
    MemoryKeychain keychain;
    LorvanCore::CredentialStore::setKeychain(&keychain);
    LorvanCore::CredentialStore::setKeychainService("polish.test.tokens");
    LorvanCore::CredentialStore::setOlderServices({});
    LorvanCore::CredentialStore::setMovesOldFile(false);
    LorvanCore::testing::resetCredentialStore();

    const CloudEndpoint remote{CloudAPIFormat::openAICompatible, "https://llm.example.com/v1/chat/completions", "m"};
    const CloudEndpoint local{CloudAPIFormat::openAICompatible, "http://127.0.0.1:8080/v1/chat/completions", "local"};
    const CloudEndpoint localAnthropic{CloudAPIFormat::anthropic, "http://localhost:9000/v1/messages", "m"};
    keychain.items[{"polish.test.tokens", remote.credentialAccount()}] = "remote-secret";
    keychain.items[{"polish.test.tokens", local.credentialAccount()}] = "local-secret";
    keychain.items[{"polish.test.tokens", localAnthropic.credentialAccount()}] = "anthropic-secret";

    EXPECT_EQ(CloudClient::storedToken(remote), "remote-secret");
    // A local server in the Anthropic format does get its token, because that format cannot be
    // used without one.
    EXPECT_EQ(CloudClient::storedToken(localAnthropic), "anthropic-secret");
    // The unchanged count shows that the keyring was not even asked for the local
    // OpenAI-compatible server, which an empty string alone would not prove.
    const int readsBefore = keychain.reads;
    EXPECT_EQ(CloudClient::storedToken(local), "");
    EXPECT_EQ(keychain.reads, readsBefore);
    // This host has no entry of its own, and the secret of the first host is not used for it.
    EXPECT_EQ(CloudClient::storedToken({CloudAPIFormat::openAICompatible, "https://other.example.com/v1", "m"}), "");

    // The store holds a plain pointer to a local object, so it is taken back before `keychain`
    // goes out of scope.
    LorvanCore::CredentialStore::setKeychain(nullptr);
    LorvanCore::testing::resetCredentialStore();
}

}  // namespace
}  // namespace LorvanPolish
