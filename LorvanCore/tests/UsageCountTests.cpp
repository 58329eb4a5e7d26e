/*
 * Tests the daily usage ping in two layers: the pure rules in UsageCount (day, due check, body,
 * settling statuses, stored ID), then UsageReporter, which applies them over HTTP. The fixture
 * ties three threads of control together: a check runs on the main queue, the loopback server
 * answers from its own handler, and exchangeFinished tells the waiting test that the answer was
 * handled. Tests set the clock, the switch and the answer first, then check, then read the store,
 * because the stored day decides whether the next check sends.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>

#include "LorvanCore/Services/UsageCount.h"
#include "LorvanCore/Services/UsageReporter.h"
#include "LorvanCore/tests/SettingsFixture.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/http/testing/LoopbackServer.h"

using namespace LorvanCore;
using namespace std::chrono_literals;
using LorvanCore::testing::SettingsFixture;
using platform::testing::LoopbackServer;

namespace {

// The fields are added up without range checks, so an hour of 24 would roll into the next day.
std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Due means switched on and the stored day differs from today. It is a comparison for equality,
// not for order: with today at 2025-03-09, a stored 2025-03-10 is due, and so is text that is no
// date.
TEST(UsageCount, TheDayChangesAtMidnightUTC) {
    // 9 March 2025, 23:30 at five hours behind UTC.
    EXPECT_EQ(UsageCount::day(utc(2025, 3, 9, 23, 30, 0) + 5h), "2025-03-10");
    EXPECT_EQ(UsageCount::day(utc(2025, 3, 9, 23, 59, 59)), "2025-03-09");
    auto now = utc(2025, 3, 9, 12, 0, 0);
    const struct {
        bool enabled;
        std::optional<std::string> last;
        bool due;
    } rows[] = {{false, std::nullopt, false}, {false, "2000-01-01", false}, {true, std::nullopt, true},
                {true, "2025-03-09", false},  {true, "2025-03-10", true},   {true, "garbage", true}};
    for (const auto& r : rows) EXPECT_EQ(UsageCount::isDue(r.enabled, r.last, now), r.due) << r.last.value_or("-");
}

TEST(UsageCount, BodyAndSettlingStatuses) {
    // The body is compared as text, so the key order and the absence of blanks are part of what is
    // fixed here.
    EXPECT_EQ(UsageCount::body("5f0c6f3e-8d0b-4a53-9f57-1d1e0b2b6a11", "1.4.2"),
              R"({"id":"5f0c6f3e-8d0b-4a53-9f57-1d1e0b2b6a11","os":"linux","v":"1.4.2"})");
    // Both edges of each range are listed: 2xx and 4xx settle the day, while 0, 1xx, 3xx and 5xx
    // leave it open for another try.
    const std::pair<int, bool> statuses[] = {{0, false},   {199, false}, {200, true}, {299, true}, {300, false},
                                             {399, false}, {400, true},  {404, true}, {499, true}, {500, false}};
    for (auto [status, settles] : statuses) EXPECT_EQ(UsageCount::settles(status), settles) << status;
}

using UsageInstallID = SettingsFixture;

TEST_F(UsageInstallID, KeptWhenItParsesElseMadeAnew) {
    auto first = UsageCount::installID(*store);
    // A made ID is a lowercase random UUID: the third group begins with version 4, the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(store->string("usageInstallID"), first);

    store->set("usageInstallID", "5F0C6F3E-8D0B-4A53-9F57-1D1E0B2B6A11");
    // The whole settings text is compared, not just the value, to show that reading an ID that
    // parses writes nothing and keeps its capitals.
    auto before = documentText();
    EXPECT_EQ(UsageCount::installID(*store), "5F0C6F3E-8D0B-4A53-9F57-1D1E0B2B6A11");
    EXPECT_EQ(documentText(), before);

    // The last of these has all 32 hex digits but no hyphens, and is still replaced.
    for (auto bad : {"", "word", "5F0C6F3E8D0B4A539F571D1E0B2B6A11"}) {
        store->set("usageInstallID", bad);
        auto made = UsageCount::installID(*store);
        EXPECT_NE(made, bad);
        EXPECT_EQ(made, platform::text::lowercased(made));
        EXPECT_EQ(store->string("usageInstallID"), made);
    }
    UsageCount::forget(*store);
    EXPECT_FALSE(store->object("usageInstallID").has_value());
}

// The reporter against a local usage endpoint, with virtual time and a queue standing in for the
// main thread.
class UsageReporting : public SettingsFixture {
protected:
    // The route must exist before the server starts, and the clock must show a known date before
    // any check reads it.
    void SetUp() override {
        SettingsFixture::SetUp();
        server.routes().Post("/v1/ping", [this](const httplib::Request&, httplib::Response& res) {
            // Runs before the status is set, so a test can change the switch or the clock while
            // the reporter still waits for its answer.
            if (onRequest) onRequest();
            res.status = answer;
        });
        server.start();
        clock.setAbsolute(utc(2025, 3, 9, 12, 0, 0));
        // No client is passed here, and the requests go over the network to the loopback server.
        reporter = std::make_unique<UsageReporter>(
            *store, [this] { return enabled.load(); },
            UsageReporter::Configuration{server.url("/v1/ping"), "1.4.2", true},
            [this](std::function<void()> job) { main.async(std::move(job)); }, nullptr, clock.timers(),
            clock.absolute());
        finished = reporter->exchangeFinished.connect([this] {
            std::lock_guard lock(mutex);
            ++exchanges;
            handled.notify_all();
        });
    }
    // The reporter is destroyed on the queue its jobs run on, so none of them can be halfway
    // through at that moment. It goes before the base class tears down because it works on the
    // fixture's store.
    void TearDown() override {
        main.sync([this] { reporter.reset(); });
        SettingsFixture::TearDown();
    }
    // Runs one check on the main queue and waits until its answer was handled, when it sent one.
    void check() {
        // The target is a running total, as exchanges is not reset between checks. A check that
        // sends nothing returns false and must not wait, or it would block for an answer that
        // isn't coming.
        if (main.sync([this] { return reporter->pingIfDue(); })) waitForExchanges(++expected);
    }
    void waitForExchanges(int count) {
        std::unique_lock lock(mutex);
        // Testing the count rather than relying on the wake-up covers an exchange that finished
        // before the wait began.
        handled.wait(lock, [&] { return exchanges >= count; });
    }

    std::mutex mutex;
    std::condition_variable handled;
    // Guarded by mutex; expected below is touched by the test's thread alone.
    int exchanges = 0;
    int expected = 0;
    LoopbackServer server;
    platform::SerialQueue main{"test.main"};
    platform::VirtualClock clock;
    // Atomic, like answer, because the server's handler and the test use them from different
    // threads.
    std::atomic<bool> enabled{true};
    std::atomic<int> answer{204};
    std::function<void()> onRequest;
    std::unique_ptr<UsageReporter> reporter;
    // Declared last and so destroyed first, ahead of the mutex and the condition variable its slot
    // uses.
    platform::Signal<>::Connection finished;
};

TEST_F(UsageReporting, OnePingADayWithTheExactRequest) {
    check();
    ASSERT_EQ(server.requestCount(), 1u);
    auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
    // The ID is read back from the store, which shows that the ping stored the same one it sent.
    EXPECT_EQ(request.body, UsageCount::body(*store->string("usageInstallID"), "1.4.2"));
    EXPECT_EQ(store->string("usageLastPingDay"), "2025-03-09");

    check();
    EXPECT_EQ(server.requestCount(), 1u);
    // Only about twelve hours on, but a new UTC day, which is what counts.
    clock.setAbsolute(utc(2025, 3, 10, 0, 0, 1));
    check();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(store->string("usageLastPingDay"), "2025-03-10");
}

// Both checks fall on the same day: the 503 stores no day, so the second one sends again. The 404
// stores the day and leaves a log line, whereas the 503 logs nothing.
TEST_F(UsageReporting, RefusalsSettleTheDayAndFailuresDoNot) {
    answer = 503;
    check();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(store->object("usageLastPingDay").has_value());
    EXPECT_EQ(logText(), "");

    answer = 404;
    check();
    EXPECT_EQ(store->string("usageLastPingDay"), "2025-03-09");
    EXPECT_NE(logText().find("  usage count: refused with 404\n"), std::string::npos) << logText();
}

TEST_F(UsageReporting, SwitchedOffMeansNoRequestAtAll) {
    enabled = false;
    check();
    EXPECT_EQ(server.requestCount(), 0u);
    // The switch is looked at before an ID is made, so a user who has it off gets none in the
    // settings.
    EXPECT_FALSE(store->object("usageInstallID").has_value());

    // Switched off while the ping was in flight: nothing is stored.
    enabled = true;
    // The answer is still 204, which would settle the day had the switch stayed on.
    onRequest = [this] { enabled = false; };
    check();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_FALSE(store->object("usageLastPingDay").has_value());
}

// The day is fixed when the check starts. Had the day of the answer been stored, 10 March would
// count as settled and the second check would send nothing.
TEST_F(UsageReporting, AnAnswerAfterMidnightStoresTheDayOfTheCheck) {
    clock.setAbsolute(utc(2025, 3, 9, 23, 59, 59));
    onRequest = [this] { clock.setAbsolute(utc(2025, 3, 10, 0, 0, 5)); };
    check();
    EXPECT_EQ(store->string("usageLastPingDay"), "2025-03-09");
    onRequest = nullptr;
    check();
    EXPECT_EQ(server.requestCount(), 2u);
}

// No answer the first time (the server cannot be reached), 204 after that.
class FirstUnansweredClient : public platform::HttpClient {
public:
    platform::HttpResponse send(const platform::HttpRequest&, std::stop_token) override {
        // The count goes up even when the call throws, so the second call sees 1 and gets its
        // answer.
        if (sent++ == 0) throw platform::PlatformError::url(platform::URLErrorCode::cannotConnectToHost);
        platform::HttpResponse response;
        response.status = 204;
        return response;
    }
    std::atomic<int> sent{0};
};

TEST_F(UsageReporting, NoAnswerIsTriedAgainAtTheNextCheck) {
    auto http = std::make_shared<FirstUnansweredClient>();
    auto unanswered = std::make_unique<UsageReporter>(
        *store, [] { return true; }, UsageReporter::Configuration{"http://127.0.0.1:1/v1/ping", "1.4.2", true},
        [this](std::function<void()> job) { main.async(std::move(job)); }, http, clock.timers(), clock.absolute());
    std::mutex m;
    std::condition_variable cv;
    int finishedCount = 0;
    // The signal has to fire for a failed request too, or the first wait below would not end.
    auto connection = unanswered->exchangeFinished.connect([&] {
        std::lock_guard lock(m);
        ++finishedCount;
        cv.notify_all();
    });
    auto waitFor = [&](int n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return finishedCount >= n; });
    };
    ASSERT_TRUE(main.sync([&] { return unanswered->pingIfDue(); }));
    waitFor(1);
    EXPECT_FALSE(store->object("usageLastPingDay").has_value());
    // The same day, the next check: the ping goes out again, and this time settles the day.
    ASSERT_TRUE(main.sync([&] { return unanswered->pingIfDue(); }));
    waitFor(2);
    EXPECT_EQ(http->sent, 2);
    EXPECT_EQ(store->string("usageLastPingDay"), "2025-03-09");
    EXPECT_FALSE(main.sync([&] { return unanswered->pingIfDue(); }));
    EXPECT_EQ(http->sent, 2);
    // The slot refers to locals of this test, so the reporter goes while they still exist.
    main.sync([&] { unanswered.reset(); });
}

TEST_F(UsageReporting, ChecksRunAMinuteAfterStartThenHourly) {
    reporter->start();
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(59s);
    // The queue runs its jobs in order, so this empty one returns after whatever the timer may
    // have queued. Without it, a count of 0 could just mean too early.
    main.sync([] {});
    EXPECT_EQ(server.requestCount(), 0u);
    clock.advance(1s);
    waitForExchanges(1);
    EXPECT_EQ(server.requestCount(), 1u);

    // The first ping settled 9 March, so the hourly check needs a new day to have something to
    // send.
    clock.setAbsolute(utc(2025, 3, 11, 12, 0, 0));
    clock.advance(3600s);
    waitForExchanges(2);
    EXPECT_EQ(server.requestCount(), 2u);
}

// A client whose request waits for the test's word, and tells when it was released.
class HeldHttpClient : public platform::HttpClient {
public:
    HeldHttpClient(std::shared_future<void> release, std::promise<bool>& destroyed)
        : release_(std::move(release)), destroyed_(destroyed) {}
    // Reports whether send had got past its wait. The promise is held by reference and can be set
    // once, so it must outlive the client and serve a single one.
    ~HeldHttpClient() override { destroyed_.set_value(sendReturned_); }
    platform::HttpResponse send(const platform::HttpRequest&, std::stop_token) override {
        release_.wait();
        sendReturned_ = true;
        platform::HttpResponse response;
        response.status = 204;
        return response;
    }

private:
    std::shared_future<void> release_;
    std::promise<bool>& destroyed_;
    std::atomic<bool> sendReturned_{false};
};

// Once the reporter and the test's own pointer are gone, only the running request can hold the
// client. Otherwise the client would be destroyed at http.reset(), with send still waiting, and
// the future would give false.
TEST_F(UsageReporting, ARequestInFlightKeepsItsClientAfterTheReporterIsGone) {
    std::promise<void> release;
    std::promise<bool> destroyed;
    auto http = std::make_shared<HeldHttpClient>(release.get_future().share(), destroyed);
    auto owner = std::make_unique<UsageReporter>(
        *store, [] { return true; }, UsageReporter::Configuration{"http://127.0.0.1:1/v1/ping", "1", true},
        [this](std::function<void()> job) { main.async(std::move(job)); }, http, clock.timers(), clock.absolute());
    ASSERT_TRUE(main.sync([&] { return owner->pingIfDue(); }));
    main.sync([&] { owner.reset(); });
    http.reset();
    release.set_value();
    // Released by the finished request, after its answer: never while it was still in use.
    EXPECT_TRUE(destroyed.get_future().get());
    // Lets a job queued by the finished request run before the test ends.
    main.sync([] {});
}

TEST_F(UsageReporting, WithoutAnUpdaterNothingIsScheduled) {
    UsageReporter idle(
        *store, [] { return true; }, UsageReporter::Configuration{server.url("/v1/ping"), "1", false},
        [this](std::function<void()> job) { main.async(std::move(job)); }, nullptr, clock.timers(), clock.absolute());
    // Compared with a count taken beforehand, since the fixture's reporter shares this clock.
    std::size_t before = clock.pendingTimers();
    idle.start();
    EXPECT_EQ(clock.pendingTimers(), before);
}

}  // namespace
