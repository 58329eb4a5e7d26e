/*
 * Drives a TextModelsModel through the runner that EndpointDesktop::fill prepares, with a local
 * server in the endpoint's place, and compares the form's messages with what that server sent. A
 * test starts a listing or a connection test, calls settle() to run the queued callbacks until
 * both busy flags are down, and then reads the form, the settings and the server's request log.
 * One mutex guards the job queue and the keyring, which workers may reach while the test's thread
 * uses them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "LorvanApp/App/Desktop/EndpointDesktop.h"
#include "LorvanApp/ViewModels/Models/TextModelsModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "polish/testing/LanguageModelServer.h"

namespace LorvanApp {
namespace {

using Misbehaviour = LorvanPolish::testing::LanguageModelServer::Misbehaviour;

// The Text tab's endpoint form over the desktop's own listing and test, against a language-model
// server on this machine. The work runs on real workers; what they post back is run here, on the
// test's thread, as the main thread would.
class EndpointWork {
public:
    // The four ids mix two chat models with an embedding and a speech model, so a listing has
    // something to filter out: the form is expected to offer the first two only.
    EndpointWork() {
        server.listModels({"llama-3.1-8b", "qwen2.5-7b-instruct", "text-embedding-3-small", "whisper-1"});
        settings.setLocalModelID("");
        settings.setCloudEndpoint(server.openAIURL());
        settings.setCloudModel("qwen2.5-7b-instruct");
        EndpointDesktop::Services services;
        // Jobs are queued, not run, so a finished listing or test changes the form no earlier than
        // settle().
        services.post = [this](std::function<void()> job) {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(job));
            arrived.notify_all();
        };
        services.token = [this](const std::string& account) -> std::optional<std::string> {
            std::lock_guard lock(mutex);
            if (const auto held = keyring.find(account); held != keyring.end()) return held->second;
            return std::nullopt;
        };
        services.saveToken = [this](const std::string& token, const std::string& account) {
            std::lock_guard lock(mutex);
            keyring[account] = token;
        };
        TextModelsModel::Runner runner;
        EndpointDesktop::fill(runner, settings, std::move(services));
        // Built last, because the model takes the settings, the notifier and the runner filled
        // just above.
        text = std::make_unique<TextModelsModel>(settings, notifier, std::move(runner));
    }

    // Runs what the workers post back until the form is idle again.
    bool settle() {
        // One deadline covers the whole loop: several jobs share the 20 seconds, they do not get
        // 20 each.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The flags are read again after each job, so a listing started by the job that ends a
        // connection test is waited for as well.
        while (text->listingModels || text->testing) {
            std::function<void()> job;
            {
                // The lock ends with this block, before the job runs. A job may post again or ask
                // for the token, and both callbacks lock this non-recursive mutex, so running it
                // under the lock would deadlock.
                std::unique_lock lock(mutex);
                // The predicate catches a job posted before the wait began; without it that
                // notification would be missed.
                if (!arrived.wait_until(lock, deadline, [this] { return !posted.empty(); })) return false;
                job = std::move(posted.front());
                posted.pop_front();
            }
            job();
        }
        return true;
    }

    QVariantMap form() const { return text->endpointForm(); }

    // The order matters: defaults needs the folder, settings needs defaults, and notifier needs
    // settings.
    platform::testing::ScratchFolder folder{"endpoint-work"};
    platform::UserDefaults defaults{"app.miravo.tests", folder.path()};
    LorvanCore::AppSettings settings{defaults, false};
    SettingsViewModel notifier{settings};
    LorvanPolish::testing::LanguageModelServer server;
    std::unique_ptr<TextModelsModel> text;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::function<void()>> posted;
    std::map<std::string, std::string> keyring;
};

TEST(EndpointDesktop, ASavedTokenListsTheModelsAndTheTestReadsReachable) {
    EndpointWork work;
    work.text->setApiKey("secret");
    work.text->saveToken();
    // The account name is built from the endpoint's host alone, without the server's port.
    EXPECT_EQ(work.keyring["cloud-token-127.0.0.1"], "secret");
    // Certain even if the server has already answered, since the completion waits in the queue
    // until settle().
    EXPECT_TRUE(work.text->listingModels);
    EXPECT_EQ(work.form()["listStatus"], "Asking the endpoint for its models…");
    ASSERT_TRUE(work.settle());
    EXPECT_EQ(work.form()["listStatus"], "2 models offered by this endpoint");
    EXPECT_EQ(work.form()["modelChoices"].toStringList(), (QStringList{"llama-3.1-8b", "qwen2.5-7b-instruct"}));
    EXPECT_EQ(work.server.requests().back().headers.value("Authorization"), "Bearer secret");

    // Taken as a baseline, so that indexes before and before + 1 pick out the requests made from
    // here on.
    const auto before = work.server.requestCount();
    work.text->testConnection();
    EXPECT_TRUE(work.form()["testing"].toBool());
    ASSERT_TRUE(work.settle());
    EXPECT_EQ(work.form()["testMessage"], "Reachable");
    EXPECT_TRUE(work.form()["testOK"].toBool());
    // The test, then the listing it asks for.
    ASSERT_EQ(work.server.requestCount(), before + 2);
    EXPECT_EQ(work.server.requests()[before].path, "/v1/chat/completions");
    EXPECT_EQ(work.server.requests()[before + 1].path, "/v1/models");
}

TEST(EndpointDesktop, AFailingEndpointSaysWhyOnTheFormAndListsNothing) {
    struct Case {
        const char* what;
        std::function<void(LorvanPolish::testing::LanguageModelServer&)> misbehave;
        const char* testMessage;
        const char* listStatus;
    };
    // Applies one fault to both kinds of request, so a case sees the listing and the connection
    // test fail alike.
    const auto both = [](Misbehaviour m) {
        return [m](LorvanPolish::testing::LanguageModelServer& s) {
            s.misbehave(m);
            s.misbehaveListing(m);
        };
    };
    // The HTML page gives two different messages, one for each request. In the last case the
    // server answers properly but offers no chat model, so the test succeeds while the listing
    // still warns.
    const std::vector<Case> cases{
        {"a refused token", both(Misbehaviour::unauthorized),
         R"(The endpoint returned 401: {"error":{"message":"Invalid API key","type":"authentication_error"}})",
         "The endpoint did not list its models (401)."},
        {"a server error", both(Misbehaviour::serverError), "The endpoint returned 500: Internal Server Error",
         "The endpoint did not list its models (500)."},
        {"an HTML page", both(Misbehaviour::htmlPage), "Could not read the reply from the endpoint.",
         "The endpoint listed no text models."},
        {"no text models", [](auto& s) { s.listModels({"text-embedding-3-small", "whisper-1"}); }, "Reachable",
         "The endpoint listed no text models."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EndpointWork work;
        // Put straight into the keyring, because saveToken() would start a listing of its own
        // before the one under test.
        work.keyring["cloud-token-127.0.0.1"] = "secret";
        c.misbehave(work.server);

        work.text->listModels();
        ASSERT_TRUE(work.settle());
        const auto listed = work.form();
        EXPECT_TRUE(listed["listOrange"].toBool());
        EXPECT_EQ(listed["listStatus"].toString().toStdString(), c.listStatus);
        // A failed listing stores no model list for the endpoint and leaves the chosen model as it
        // was.
        EXPECT_FALSE(work.settings.models(work.settings.cloudEndpoint()));
        EXPECT_EQ(work.settings.cloudModel(), "qwen2.5-7b-instruct");

        work.text->testConnection();
        ASSERT_TRUE(work.settle());
        const auto tested = work.form();
        const bool reachable = std::string(c.testMessage) == "Reachable";
        EXPECT_EQ(tested["testOK"].toBool(), reachable);
        EXPECT_EQ(tested["testMessage"].toString().toStdString(), c.testMessage);
        // A failed listing's reason stays on the status line until the next listing.
        EXPECT_TRUE(tested["listOrange"].toBool());
    }
}

}  // namespace
}  // namespace LorvanApp
