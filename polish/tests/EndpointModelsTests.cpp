/*
 * Runs the model-list refresh against an HTTP server on the loopback address and checks what it
 * leaves behind. The fixture points fresh settings at that server and passes the refresh its
 * scheduling, token and log functions. Each test then reads the outcome from the settings, the log
 * lines, the requested token accounts and the requests the server received. Since both job
 * functions run their argument at once, assertions can follow a refresh call without any waiting.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "polish/Client/EndpointModels.h"
#include "polish/testing/LanguageModelServer.h"

namespace LorvanPolish {
namespace {

// The refresh over a local language-model server, with the worker and the main thread run in place
// and the log lines kept.
class EndpointModelsTest : public ::testing::Test {
protected:
    // Two of the four ids are text models; the embedding and whisper ids are there to be filtered
    // out. The chosen model is one of the two, so a successful listing has no reason to replace
    // it.
    EndpointModelsTest() {
        server.listModels({"llama-3.1-8b", "qwen2.5-7b-instruct", "text-embedding-3-small", "whisper-1"});
        settings.setCloudEndpoint(server.openAIURL());
        settings.setCloudModel("qwen2.5-7b-instruct");
    }

    // The token and log functions capture the fixture, so the returned services must not outlive
    // the test.
    EndpointModels::Services services() {
        EndpointModels::Services s;
        s.post = [](std::function<void()> job) { job(); };
        s.background = [](std::function<void()> job) { job(); };
        s.token = [this](const std::string& account) -> std::optional<std::string> {
            accounts.push_back(account);
            return "secret";
        };
        s.log = [this](std::string_view line) { log.emplace_back(line); };
        return s;
    }

    // Declaration order matters: defaults is built from the folder's path and settings from
    // defaults, and members are initialised top to bottom.
    platform::testing::ScratchFolder folder{"endpoint-models"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    LorvanCore::AppSettings settings{defaults, false};
    testing::LanguageModelServer server;
    std::vector<std::string> accounts;
    std::vector<std::string> log;
};

TEST_F(EndpointModelsTest, AListingIsAdoptedForTheHostAndLogged) {
    // Stays unset if the callback never runs, which an empty vector could not tell apart from an
    // empty listing.
    std::optional<std::vector<std::string>> listed;
    EndpointModels::refresh(settings, services(), [&](std::vector<std::string> models, std::optional<std::string> error) {
        EXPECT_FALSE(error);
        listed = models;
    });
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<std::string>{"llama-3.1-8b", "qwen2.5-7b-instruct"}));
    EXPECT_EQ(settings.models(server.openAIURL()), listed);
    // The token is looked up once, under an account name that ends in the endpoint's host.
    EXPECT_EQ(accounts, std::vector<std::string>{"cloud-token-127.0.0.1"});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "endpoint models: 2 listed; dictation qwen2.5-7b-instruct, notes " +
                          settings.notesEndpoint().model);
    EXPECT_EQ(server.requests().back().headers.value("Authorization"), "Bearer secret");
}

TEST_F(EndpointModelsTest, AnEndpointWithoutAModelTakesOneOfTheListAndTheLogNamesIt) {
    settings.setCloudModel("");
    EndpointModels::refresh(settings, services(), [](auto, auto) {});
    // Which listed model gets picked is left open. The log check is built from the setting, and
    // its trailing comma keeps a mere prefix of a longer name from matching.
    EXPECT_NE(settings.cloudModel(), "");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("listed; dictation " + settings.cloudModel() + ","), std::string::npos);
}

TEST_F(EndpointModelsTest, NothingIsAskedWithoutAnEndpointOrWithALocalModel) {
    // An endpoint of white space counts as none. The callback still has to run, with an empty list
    // and no error, or done stays false.
    settings.setCloudEndpoint("  \t ");
    bool done = false;
    EndpointModels::refresh(settings, services(), [&](std::vector<std::string> models, std::optional<std::string> error) {
        done = models.empty() && !error;
    });
    EXPECT_TRUE(done);
    // With a usable endpoint back in place, the local model is the one remaining reason not to
    // ask. The request count below covers both halves of the test.
    settings.setCloudEndpoint(server.openAIURL());
    settings.setLocalModelID("qwen2.5-7b-instruct-q4");
    EndpointModels::refreshAtLaunch(settings, services());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(EndpointModelsTest, AFailedLaunchListingLogsOneLineAndChangesNothing) {
    // A listing without a single text model is a failure too.
    server.listModels({"text-embedding-3-small", "whisper-1"});
    EndpointModels::refreshAtLaunch(settings, services());
    ASSERT_EQ(log.size(), 1u);
    // A search with rfind limited to position 0 is a prefix test, so the reason inside the
    // parentheses may vary.
    EXPECT_EQ(log[0].rfind("endpoint models: not listed (", 0), 0u) << log[0];
    EXPECT_FALSE(settings.models(server.openAIURL()));
    EXPECT_EQ(settings.cloudModel(), "qwen2.5-7b-instruct");

    // Emptied so that the refused connection can be held to exactly one line of its own.
    log.clear();
    settings.setCloudEndpoint("http://127.0.0.1:9/v1/chat/completions");  // nothing listens there
    EndpointModels::refreshAtLaunch(settings, services());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("endpoint models: not listed (", 0), 0u) << log[0];
}

}  // namespace
}  // namespace LorvanPolish
