// Errors, retry policy, hub addresses and the hub client's response readers.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "DuzudAdeve/ModelHub/ContentDigest.h"
#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/PlatformError.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::LogCapture;
using DuzudAdeve::testing::ScopedEnv;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::VirtualDownloadTime;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;
using platform::PlatformError;
using platform::URLErrorCode;

namespace {

// Wraps the status the way a failed download reports it, one level down in downloadFailed, so the
// tests below show that the retry rules look through the wrapper at its cause.
std::exception_ptr httpFailure(int status) {
    return std::make_exception_ptr(
        DownloadError::downloadFailed("x.bin", std::make_exception_ptr(HTTPStatusError(status))));
}

// The status is fixed at 200, so in the tests that use this only the header can decide what a
// reader returns.
platform::HttpResponse withHeader(const std::string& name, const std::string& value) {
    platform::HttpResponse r;
    r.status = 200;
    r.headers.add(name, value);
    return r;
}

}  // namespace

// These texts are compared in full, so changing the wording of an error means changing it here
// too.
TEST(DownloadError, DescriptionsAreTheFixedTexts) {
    struct Case {
        DownloadError error;
        std::string text;
    };
    // Edge cases among the rows: rateLimited leaves its status 429 out of the text, stalled cuts
    // 120.9 down to 120 instead of rounding, and an empty list of missing models still leaves the
    // text ending in "repo: " with its trailing blank.
    const Case cases[] = {
        {DownloadError::rateLimited(429, "slow down"), "Hugging Face rate limit encountered: slow down"},
        {DownloadError::downloadFailed("a/b.bin", std::make_exception_ptr(HTTPStatusError(404))),
         "Failed to download a/b.bin: The operation couldn't be completed. (HTTP error 404)"},
        {DownloadError::modelNotFound("vocab.json"), "Model file not found: vocab.json"},
        {DownloadError::htmlErrorResponse("sub", "<html>"),
         "HuggingFace returned HTML instead of JSON for sub (rate limit or server issue): <html>"},
        {DownloadError::invalidArtifact("m.bin", "empty file"),
         "Downloaded artifact for m.bin is invalid (empty file); refusing to cache it."},
        {DownloadError::stalled("m.bin", 120.9),
         "Download of m.bin stalled (no meaningful progress for 120s); cancelled for retry."},
        {DownloadError::networkDisabled("download(x)"), "DuzudAdeve offline mode: download(x) blocked"},
        {DownloadError::modelMissing("repo", {}), "DuzudAdeve offline mode: required models missing for repo: "},
        {DownloadError::modelMissing("repo", {"a", "b"}),
         "DuzudAdeve offline mode: required models missing for repo: a, b"},
        {DownloadError::invalidResponse(), "Received an invalid response from Hugging Face."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.what(), c.text);
    // Of these four values, 1048576 and 120 return in the stall test as the fewest bytes that
    // count as progress and the window in seconds.
    EXPECT_EQ(DownloadConfig::standard(), (DownloadConfig{1800, 1048576, 120, 4}));
    // The default timers are the real ones. Tests that wait have to pass a virtual service, or
    // back-off would take real time.
    EXPECT_EQ(DownloadConfig::standard().timers, &platform::TimerService::system());
}

TEST(RetryPolicy, ClassifiesTransientFailures) {
    EXPECT_TRUE(RetryPolicy::isRetryable(httpFailure(503)));
    EXPECT_TRUE(RetryPolicy::isRetryable(httpFailure(500)));
    // 599 and 600 pin the upper edge: a status is worth another attempt from 500 up to and
    // including 599, and 600 falls outside.
    EXPECT_TRUE(RetryPolicy::isRetryable(httpFailure(599)));
    EXPECT_FALSE(RetryPolicy::isRetryable(httpFailure(404)));
    EXPECT_FALSE(RetryPolicy::isRetryable(httpFailure(600)));
    for (auto code :
         {URLErrorCode::timedOut, URLErrorCode::cannotFindHost, URLErrorCode::cannotConnectToHost,
          URLErrorCode::networkConnectionLost, URLErrorCode::dnsLookupFailed, URLErrorCode::resourceUnavailable,
          URLErrorCode::notConnectedToInternet, URLErrorCode::secureConnectionFailed})
        EXPECT_TRUE(RetryPolicy::isRetryable(PlatformError::url(code))) << static_cast<int>(code);
    // A cancelled request is a URL error like the eight codes above, but repeating it would go
    // against the caller who stopped it.
    EXPECT_FALSE(RetryPolicy::isRetryable(PlatformError::url(URLErrorCode::cancelled)));
    EXPECT_FALSE(RetryPolicy::isRetryable(PlatformError::url(URLErrorCode::badServerResponse)));
    // Failures of the downloader's own making split the same way: a busy hub, a stall or a bad
    // artifact may pass, while offline mode or a malformed response would meet the next attempt
    // unchanged.
    EXPECT_TRUE(RetryPolicy::isRetryable(DownloadError::rateLimited(429, "")));
    EXPECT_TRUE(RetryPolicy::isRetryable(DownloadError::stalled("p", 1)));
    EXPECT_TRUE(RetryPolicy::isRetryable(DownloadError::invalidArtifact("p", "r")));
    EXPECT_FALSE(RetryPolicy::isRetryable(DownloadError::networkDisabled("op")));
    EXPECT_FALSE(RetryPolicy::isRetryable(DownloadError::invalidResponse()));
    EXPECT_FALSE(RetryPolicy::isRetryable(platform::CancellationError()));
    // The hint is not looked through, although the 429 inside it is retryable. Code that
    // classifies an error has to take the hint off first; withRetry does retry such an error, as
    // the test of server hints shows.
    EXPECT_FALSE(
        RetryPolicy::isRetryable(RetryAfterHint(std::make_exception_ptr(DownloadError::rateLimited(429, "")), 1)));
}

TEST(RetryPolicy, FindsCancellationDownTheChain) {
    EXPECT_TRUE(RetryPolicy::isCancellation(platform::CancellationError()));
    EXPECT_TRUE(RetryPolicy::isCancellation(PlatformError::url(URLErrorCode::cancelled)));
    // Cancellation also arrives from the file domain, as code 3072, so a check of URL errors alone
    // would miss it.
    EXPECT_TRUE(RetryPolicy::isCancellation(PlatformError(PlatformError::Domain::file, 3072, "")));
    // Two wrappers deep: "a" holds "b", which holds the cancelled request. The search has to
    // follow causes to the end, since looking one level down would find only another
    // downloadFailed.
    auto inner = std::make_exception_ptr(
        DownloadError::downloadFailed("b", std::make_exception_ptr(PlatformError::url(URLErrorCode::cancelled))));
    EXPECT_TRUE(RetryPolicy::isCancellation(DownloadError::downloadFailed("a", inner)));
    // The wrapper itself proves nothing; the chain ends in status 500, so this stays an ordinary
    // failure.
    EXPECT_FALSE(RetryPolicy::isCancellation(DownloadError::downloadFailed("a", httpFailure(500))));
    EXPECT_FALSE(RetryPolicy::isCancellation(PlatformError::url(URLErrorCode::timedOut)));
}

TEST(RetryPolicy, WaitsDoubleAndGiveUpAfterTheLastAttempt) {
    // With true the virtual clock moves itself on to the next timer, so waits finish at once and
    // elapsedSeconds adds up what was waited.
    VirtualDownloadTime time(true);
    LogCapture log;
    int attempts = 0;
    try {
        RetryPolicy::withRetry("f.bin", 4, 1.0, AppLogger("Test"), time.timers(), [&](int attempt) {
            // Attempt numbers start at 1 and rise by one with each call of the body.
            EXPECT_EQ(attempt, ++attempts);
            throw PlatformError::url(URLErrorCode::timedOut, "attempt " + std::to_string(attempt));
        });
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        // The error that comes out is the last attempt's, not the first one's.
        EXPECT_NE(std::string(e.what()).find("attempt 4"), std::string::npos);
    }
    EXPECT_EQ(attempts, 4);
    // Four attempts have three waits between them, doubling from the base of 1.0: 1 + 2 + 4 = 7 s.
    // Nothing is waited after the fourth failure.
    EXPECT_DOUBLE_EQ(time.elapsedSeconds(), 7.0);
    for (const char* wait : {"Retrying in 1.0s.", "Retrying in 2.0s.", "Retrying in 4.0s."})
        EXPECT_TRUE(log.contains(wait)) << wait;
    EXPECT_TRUE(log.contains("Download attempt 1 for f.bin failed: "));
    // The suffix is for waits that a server hint has lengthened; plain back-off must not claim
    // one.
    EXPECT_FALSE(log.contains("Retry-After"));
}

TEST(RetryPolicy, HonoursServerHintsUpToThirtySeconds) {
    struct Case {
        double hint;
        double waited;
        bool suffix;
    };
    // The wait is the longer of the back-off (1 s here) and the hint capped at 30. So 10 gives 10,
    // 100 gives 30, and 0.5 gives 1. A hint of 1 ties with the back-off, changes nothing and earns
    // no suffix in the log.
    for (const Case& c : {Case{10, 10, true}, Case{100, 30, true}, Case{1, 1, false}, Case{0.5, 1, false}}) {
        VirtualDownloadTime time(true);
        LogCapture log;
        // The typed form hands back what the successful attempt returned, here 7 from the second.
        int result =
            RetryPolicy::withRetry<int>("f", 2, 1.0, AppLogger("Test"), time.timers(), [&](int attempt) -> int {
                if (attempt == 1)
                    throw RetryAfterHint(std::make_exception_ptr(DownloadError::rateLimited(429, "busy")), c.hint);
                return 7;
            });
        EXPECT_EQ(result, 7);
        EXPECT_DOUBLE_EQ(time.elapsedSeconds(), c.waited) << c.hint;
        EXPECT_EQ(log.contains(" (server Retry-After)."), c.suffix) << c.hint;
    }
}

TEST(RetryPolicy, StopsAtOnceOnLastAttemptsAndLastingFailures) {
    VirtualDownloadTime time(true);
    LogCapture log;
    // Counts across both calls below, one attempt each, hence the 2 expected afterwards.
    int attempts = 0;
    // One attempt: the hint is unwrapped and nothing waits.
    EXPECT_THROW(RetryPolicy::withRetry("f", 1, 1.0, AppLogger("Test"), time.timers(),
                                        [&](int) {
                                            ++attempts;
                                            throw RetryAfterHint(
                                                std::make_exception_ptr(DownloadError::rateLimited(429, "m")), 5);
                                        }),
                 DownloadError);
    // Four attempts are allowed, but a 404 is not retryable, so the first failure comes straight
    // out.
    EXPECT_THROW(RetryPolicy::withRetry("f", 4, 1.0, AppLogger("Test"), time.timers(),
                                        [&](int) {
                                            ++attempts;
                                            std::rethrow_exception(httpFailure(404));
                                        }),
                 DownloadError);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(time.elapsedSeconds(), 0);
    // The "Download attempt" line belongs to a failure that will be tried again, so an error that
    // ends the loop leaves no such line.
    EXPECT_FALSE(log.contains("Download attempt"));
    // Zero attempts could neither return a result nor name an error, so the count is refused
    // before the body runs.
    EXPECT_THROW(RetryPolicy::withRetry("f", 0, 1.0, AppLogger("Test"), time.timers(), [](int) {}),
                 std::invalid_argument);
}

TEST(RetryPolicy, CancellationEndsTheWait) {
    VirtualDownloadTime time;  // time never moves: only the stop request can end the wait
    std::stop_source stop;
    std::exception_ptr error;
    std::jthread worker([&] {
        try {
            RetryPolicy::withRetry(
                "f", 4, 1.0, AppLogger("Test"), time.timers(),
                [](int) { throw PlatformError::url(URLErrorCode::networkConnectionLost); }, stop.get_token());
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Waits until the worker has registered its back-off timer. Stopping earlier could catch it
    // before or during the first attempt, and the interrupted wait would go untested.
    ASSERT_TRUE(time.clock().waitForPendingTimers(1));
    stop.request_stop();
    // The worker writes error without a lock, so it may be read only after the join.
    worker.join();
    // What surfaces is the cancellation and not the lost connection that led to the wait. Callers
    // can thus tell a stop from a failed download.
    EXPECT_TRUE(RetryPolicy::isCancellation(error));
}

// Has to run before any test in the same process that calls setBaseURL, because a value set in
// code would hide the environment variables read here.
TEST(ModelRegistry, BaseAddressPrecedence) {
    // nullptr removes a variable for the scope, so values from the developer's own shell cannot
    // leak in.
    ScopedEnv a("REGISTRY_URL", nullptr), b("MODEL_REGISTRY_URL", nullptr);
    EXPECT_EQ(ModelRegistry::baseURL(), "https://huggingface.co");
    EXPECT_FALSE(ModelRegistry::isMirror());
    // The same hub with a "/" added, used below to show that the mirror check overlooks that
    // difference.
    const std::string publicHub = ModelRegistry::baseURL() + "/";
    {
        ScopedEnv model("MODEL_REGISTRY_URL", "http://model.example");
        EXPECT_EQ(ModelRegistry::baseURL(), "http://model.example");
        EXPECT_TRUE(ModelRegistry::isMirror());
        // Both variables are set from here on, and REGISTRY_URL wins over MODEL_REGISTRY_URL.
        ScopedEnv registry("REGISTRY_URL", "http://registry.example");
        EXPECT_EQ(ModelRegistry::baseURL(), "http://registry.example");
    }
    {
        ScopedEnv empty("REGISTRY_URL", "");
        EXPECT_EQ(ModelRegistry::baseURL(), "");  // an empty value counts as present
        EXPECT_FALSE(ModelRegistry::isMirror());
    }
    {
        // The public hub named again is no mirror.
        ScopedEnv registry("REGISTRY_URL", publicHub.c_str());
        EXPECT_FALSE(ModelRegistry::isMirror());
    }
    // A code value wins for the rest of the process, so it is set in a fresh copy of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report only through its exit code, so both checks are folded into 0 or 1. Its
    // setBaseURL never reaches this process, which leaves the tests that follow unaffected.
    EXPECT_EXIT(
        {
            ScopedEnv registry("REGISTRY_URL", "http://registry.example");
            ModelRegistry::setBaseURL("http://code.example/");
            const bool wins = ModelRegistry::baseURL() == "http://code.example/";
            // Nothing normalises a trailing "/".
            const bool kept =
                ModelRegistry::resolveModel("A/b", "x", "main") == "http://code.example//A/b/resolve/main/x";
            std::exit(wins && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ModelRegistry, OverridesTakeTheLongestMatchingKey) {
    // Keys match whole path segments. "A/b/x/y" takes "A/b" and keeps its tail, giving "C/d/x/y".
    // "A/bc" merely begins with the same letters as "A/b", so it falls back to "A" and becomes
    // "X/bc".
    ModelRegistry::setRepoOverrides({{"A/b", "C/d"}, {"A", "X"}});
    struct Case {
        std::string repo, mapped;
    };
    for (const Case& c :
         {Case{"A/b", "C/d"}, Case{"A/b/x/y", "C/d/x/y"}, Case{"A/bc", "X/bc"}, Case{"A/z", "X/z"}, Case{"B/q", "B/q"}})
        EXPECT_EQ(ModelRegistry::mapRepoPath(c.repo), c.mapped) << c.repo;
    // Setting overrides replaces the whole table. The "A" entry is gone, and "A/bc" now passes
    // through unchanged.
    ModelRegistry::setRepoOverrides({{"A/b", "C/d"}});
    EXPECT_EQ(ModelRegistry::mapRepoPath("A/bc"), "A/bc");
    // Revisions follow the same segment rule: a subfolder of "A/b" inherits "r2", while "A/bc"
    // keeps the revision it was asked with.
    ModelRegistry::setRevisionOverrides({{"A/b", "r2"}});
    EXPECT_EQ(ModelRegistry::mapRevision("A/b", "main"), "r2");
    EXPECT_EQ(ModelRegistry::mapRevision("A/b/sub", "main"), "r2");
    EXPECT_EQ(ModelRegistry::mapRevision("A/bc", "main"), "main");
}

TEST(ModelRegistry, AddressForms) {
    ModelRegistry::setBaseURL("http://hub.test");
    // "D/s" gets an override only to show below that dataset addresses take no notice of it.
    ModelRegistry::setRepoOverrides({{"A/b", "C/d"}, {"D/s", "Z/z"}});
    // The override is applied to the repository before the address is put together, so "C/d"
    // appears and "A/b" does not.
    EXPECT_EQ(ModelRegistry::resolveModel("A/b", "x/model.bin", "main"),
              "http://hub.test/C/d/resolve/main/x/model.bin");
    EXPECT_EQ(ModelRegistry::apiModels("A/b", "tree/main"), "http://hub.test/api/models/C/d/tree/main");
    // Datasets ignore the overrides.
    EXPECT_EQ(ModelRegistry::apiDatasets("D/s", "tree/main"), "http://hub.test/api/datasets/D/s/tree/main");
    // No revision is passed for a dataset file; the address uses main.
    EXPECT_EQ(ModelRegistry::resolveDataset("D/s", "f.txt"), "http://hub.test/datasets/D/s/resolve/main/f.txt");
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("D/s"), "http://hub.test/datasets/D/s/resolve/main");
    // The setter accepts any text. A bad base shows only when an address is built from it, and it
    // stays set afterwards, so later tests set their own.
    ModelRegistry::setBaseURL("not a url");
    try {
        ModelRegistry::resolveModel("A/b", "x", "main");
        FAIL();
    } catch (const ModelRegistry::Error& e) {
        // The message holds the whole text that failed to parse, with the override already
        // applied.
        EXPECT_EQ(std::string(e.what()), "Invalid URL construction: not a url/C/d/resolve/main/x");
    }
}

TEST(ModelRegistry, ProxyVariables) {
    LogCapture log;
    {
        // The https address lacks a port and is refused with a log line, but that must not cost
        // the valid http entry beside it.
        ScopedEnv https("https_proxy", "http://proxy.test"), http("http_proxy", "http://plain.test:3128");
        auto settings = ModelRegistry::configureProxySettings();
        ASSERT_TRUE(settings);
        EXPECT_EQ(*settings,
                  (ProxySettings{{"HTTPEnable", true}, {"HTTPProxy", std::string("plain.test")}, {"HTTPPort", 3128}}));
        EXPECT_TRUE(log.contains("Invalid HTTPS proxy URL: http://proxy.test"));
    }
    {
        // Only host and port survive: user name, password and path are dropped from the settings.
        ScopedEnv https("https_proxy", "http://user:pw@secure.test:8443/path"), http("http_proxy", nullptr);
        auto settings = ModelRegistry::configureProxySettings();
        ASSERT_TRUE(settings);
        // Three entries mean that nothing was added for plain http, whose variable is unset.
        EXPECT_EQ(settings->size(), 3u);
        EXPECT_EQ(std::get<std::string>(settings->at("HTTPSProxy")), "secure.test");
        EXPECT_EQ(std::get<int>(settings->at("HTTPSPort")), 8443);
        // The session hands that proxy to https requests only, and never one of its own invention.
        HTTPSession session(SessionConfiguration{settings});
        EXPECT_EQ(session.proxyFor("https://hub.test/x"), "http://secure.test:8443");
        EXPECT_EQ(session.proxyFor("http://hub.test/x"), std::nullopt);
    }
    // The upper-case name holds a usable address and is still not read, and "nonsense" does not
    // parse. With no proxy left the result is nullopt and not an empty set.
    ScopedEnv https("https_proxy", nullptr), http("http_proxy", "nonsense"), upper("HTTPS_PROXY", "http://up.test:1");
    EXPECT_EQ(ModelRegistry::configureProxySettings(), std::nullopt);
    // The address is well formed, port included, so it is the type "SOCKS" that is refused.
    EXPECT_EQ(ModelRegistry::parseProxyURL("http://h.test:1", "SOCKS"), std::nullopt);
}

TEST(HFClient, TokenPrecedenceAndHubOnlyAuthorization) {
    // The variables are set from the weakest to the strongest, so each new one has to take over
    // from the last. HF_TOKEN comes first, then HUGGING_FACE_HUB_TOKEN, then
    // HUGGINGFACEHUB_API_TOKEN.
    ScopedEnv a("HF_TOKEN", nullptr), b("HUGGING_FACE_HUB_TOKEN", nullptr), c("HUGGINGFACEHUB_API_TOKEN", "third");
    EXPECT_EQ(HFClient::huggingFaceToken(), "third");
    ScopedEnv b2("HUGGING_FACE_HUB_TOKEN", "second");
    EXPECT_EQ(HFClient::huggingFaceToken(), "second");
    // An empty HF_TOKEN counts as present and hides the two below it. The header expected further
    // down is therefore "Bearer " with nothing after it.
    ScopedEnv a2("HF_TOKEN", "");
    EXPECT_EQ(HFClient::huggingFaceToken(), "");

    ModelRegistry::setBaseURL("http://127.0.0.1:8000");
    platform::HttpRequest hub;
    hub.url = "http://127.0.0.1:8000/A/b/resolve/main/x";
    HFClient::authorize(hub);
    EXPECT_EQ(hub.headers.value("Authorization"), "Bearer ");
    for (const char* other : {"http://127.0.0.1:8001/x", "http://localhost:8000/x", "https://cdn.test/x"}) {
        platform::HttpRequest request;
        request.url = other;
        HFClient::authorize(request);
        EXPECT_FALSE(request.headers.contains("Authorization")) << other;
    }
}

TEST(HFClient, MarkupDetection) {
    EXPECT_TRUE(HFClient::looksLikeHTML("  \n<!DOCTYPE HTML><html>"));
    EXPECT_TRUE(HFClient::looksLikeHTML("<html lang=en>"));
    EXPECT_TRUE(HFClient::looksLikeHTML("<?xml version='1.0'?>"));
    // Markup counts only at the start of the body. JSON that merely mentions a tag in a value must
    // pass.
    EXPECT_FALSE(HFClient::looksLikeHTML("[{\"path\":\"<html\"}]"));
    // Only the beginning of a body is searched, so a tag behind 600 blanks goes unseen.
    EXPECT_FALSE(HFClient::looksLikeHTML(std::string(600, ' ') + "<html>"));

    // An empty body is not markup, so this check lets it through.
    EXPECT_NO_THROW(HFClient::validateJSONResponse("", "p"));
    EXPECT_NO_THROW(HFClient::validateJSONResponse("[]", "p"));
    try {
        HFClient::validateJSONResponse("\n  <error>" + std::string(200, 'x'), "sub");
        FAIL();
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::htmlErrorResponse);
        EXPECT_EQ(e.text(), "sub");
        // The excerpt starts after the leading blanks and is cut to 100 characters: 7 for
        // "<error>" and 93 of the 200 "x".
        EXPECT_EQ(e.detail(), "<error>" + std::string(93, 'x'));
    }
    // Byte 512 cuts a two-byte character: not strictly UTF-8, not markup, so it passes.
    std::string cut = "[\"" + std::string(509, 'a') + "\xc3\xa9\"]";
    // The opening two characters and 509 letters make 511 bytes, so byte 512 is the first half of
    // the accented letter and the other half lies beyond the cut. Valid JSON must not be refused
    // because of where the sample ends.
    EXPECT_NO_THROW(HFClient::validateJSONResponse(cut, "p"));
}

TEST(HFClient, RetryAfterValues) {
    platform::VirtualClock clock;
    struct Case {
        std::string value;
        std::optional<double> seconds;
    };
    // A number is taken as seconds, fractions and exponents included. Negative values, "nan" and
    // dates already past become 0, a hint to wait no time. Text that is neither number nor date
    // gives nullopt, as does a number after a leading blank.
    for (const Case& c : {Case{"120", 120.0}, Case{"-5", 0.0}, Case{"1.5", 1.5}, Case{"1e1", 10.0}, Case{"nan", 0.0},
                          Case{" 5", std::nullopt}, Case{"soon", std::nullopt},
                          Case{"Mon, 01 Jan 2001 00:00:00 GMT", 0.0}, Case{"Sat, 01 Jan 1600 00:00:00 GMT", 0.0}}) {
        EXPECT_EQ(HFClient::retryAfter(withHeader("Retry-After", c.value), clock.absolute()), c.seconds) << c.value;
    }
    // A date 90 s after the clock's now.
    clock.setAbsolute(std::chrono::system_clock::from_time_t(1700000000));
    auto date = withHeader("Retry-After", "Tue, 14 Nov 2023 22:14:50 GMT");
    EXPECT_EQ(HFClient::retryAfter(date, clock.absolute()), 90.0);
    // Past the years the clock holds: still the seconds the server asked for (the caller caps them).
    EXPECT_EQ(HFClient::retryAfter(withHeader("Retry-After", "Mon, 01 Jan 2300 00:00:00 GMT"), clock.absolute()),
              8713792000.0);
    // A missing header is nullopt, kept apart from the 0.0 of a date gone by.
    EXPECT_EQ(HFClient::retryAfter(platform::HttpResponse{}, clock.absolute()), std::nullopt);
}

TEST(HFClient, NextPageFromLinkHeader) {
    struct Case {
        std::string link;
        std::optional<std::string> next;
    };
    // Entries are split at the commas and the one whose rel includes "next" wins, wherever it
    // stands. rel may hold several words, in either case, quoted or not. A relative target gives
    // no page, because nothing here resolves it against the request's address.
    for (const Case& c : {
             Case{"<http://h/p1>; rel=\"prev\", <http://h/p3>; rel=\"next\"", "http://h/p3"},
             Case{"<http://h/n>; rel=\"NEXT last\"", "http://h/n"},
             Case{"<http://h/n>; rel=next last; title=x", "http://h/n"},
             Case{"<http://h/l>; rel=\"last\"", std::nullopt},
             Case{"<relative/page>; rel=\"next\"", std::nullopt},
             Case{"no brackets", std::nullopt},
         }) {
        EXPECT_EQ(HFClient::nextPageURL(withHeader("Link", c.link)), c.next) << c.link;
    }
    EXPECT_EQ(HFClient::nextPageURL(platform::HttpResponse{}), std::nullopt);
}

TEST(ContentDigest, TagsAndObjectIdsThatNameTheContent) {
    using Algorithm = ContentDigest::Algorithm;
    const std::string blob = "ce013625030ba8dba906f756967f9e9ca394464a";
    const std::string sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    struct Case {
        std::string etag;
        std::optional<ContentDigest> digest;
    };
    // The length tells the algorithm: 40 hex digits are a git blob id, 64 a SHA-256. Quotes may be
    // absent, and upper case is stored in lower case so that digests compare equal. One digit
    // fewer, as in blob.substr(1), names nothing.
    const Case cases[] = {
        {"\"" + blob + "\"", ContentDigest{Algorithm::gitBlobSHA1, blob}},
        {"\"CE013625030BA8DBA906F756967F9E9CA394464A\"", ContentDigest{Algorithm::gitBlobSHA1, blob}},
        {sha, ContentDigest{Algorithm::sha256, sha}},
        {"W/\"" + blob + "\"", std::nullopt},  // weak: says nothing about the bytes
        {"\"5d41-1a2b\"", std::nullopt},       // a server's own version stamp
        {"\"" + blob.substr(1) + "\"", std::nullopt},
        {"Tue, 01 Dec 2026 10:00:00 GMT", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ContentDigest::fromETag(c.etag), c.digest) << c.etag;
    EXPECT_EQ(ContentDigest::fromLfsOid(sha), (ContentDigest{Algorithm::sha256, sha}));
    // An LFS object id is always SHA-256, so a 40-digit id is refused here although fromETag
    // accepts it. The digits have to stand alone, without a "sha256:" prefix.
    EXPECT_EQ(ContentDigest::fromLfsOid(blob), std::nullopt);
    EXPECT_EQ(ContentDigest::fromLfsOid("sha256:" + sha), std::nullopt);
}

TEST(ContentDigest, HashingInPiecesMatchesTheKnownAnswers) {
    using Algorithm = ContentDigest::Algorithm;
    // What git names "hello\n", and the SHA-256 of "abc".
    ContentHasher blob(Algorithm::gitBlobSHA1, 6);
    // Git hashes a header with the length ahead of the content, which is why the size 6 had to be
    // given to the constructor before any bytes.
    blob.update("hel", 3);
    blob.update("lo\n", 3);
    EXPECT_EQ(blob.finish(), (ContentDigest{Algorithm::gitBlobSHA1, "ce013625030ba8dba906f756967f9e9ca394464a"}));
    ScratchFolder dir;
    writeFile(dir / "abc", "abc");
    const ContentDigest abc{Algorithm::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
    EXPECT_EQ(digestOfFile(dir / "abc", Algorithm::sha256), abc);
    ContentHasher resumed(Algorithm::sha256, 3);
    ASSERT_TRUE(resumed.updateFromFile(dir / "abc", 2));  // the part on disk, then the rest as it arrives
    resumed.update("c", 1);
    EXPECT_EQ(resumed.finish(), abc);
    // The file has 3 bytes, so reading 4 fails. The result has to be checked, or a digest of too
    // little would pass for a real one.
    EXPECT_FALSE(resumed.updateFromFile(dir / "abc", 4));
    EXPECT_EQ(digestOfFile(dir / "missing", Algorithm::sha256), std::nullopt);
    // A git blob id covers the length: other than announced, there is nothing to compare.
    ContentHasher short_(Algorithm::gitBlobSHA1, 10);
    // Three bytes came where ten were announced. The length already hashed is wrong, so finish
    // returns nullopt and not an id that could never match.
    short_.update("abc", 3);
    EXPECT_EQ(short_.finish(), std::nullopt);
}

TEST(ContentDigest, FollowingAFileAsItIsWritten) {
    using Algorithm = ContentDigest::Algorithm;
    ScratchFolder dir;
    const fs::path file = dir / "weights.partial";
    const std::string content(300'000, 'q');
    // The reference value, hashed in one go without a file or a second thread.
    const auto whole = [&] {
        ContentHasher h(Algorithm::gitBlobSHA1, static_cast<int64_t>(content.size()));
        h.update(content.data(), content.size());
        return h.finish();
    }();

    // A fresh transfer: the file comes into being after the hasher starts, then grows piece by piece.
    {
        FollowingHasher follower(file, Algorithm::gitBlobSHA1, static_cast<int64_t>(content.size()), 0);
        std::ofstream out(file, std::ios::binary);
        for (size_t at = 0; at < content.size(); at += 70'000) {
            // 300,000 bytes go out as four pieces of 70,000 and a last one of 20,000.
            size_t n = std::min<size_t>(70'000, content.size() - at);
            out.write(content.data() + at, static_cast<std::streamsize>(n));
            // The flush has to come before advance, which tells the hasher that these bytes can be
            // read. Left in the stream's buffer, they would be announced but not yet in the file.
            out.flush();
            follower.advance(static_cast<int64_t>(n));
        }
        EXPECT_EQ(follower.finish(static_cast<int64_t>(content.size())), whole);
    }
    // A resumed one: the part on disk first, then the rest.
    writeFile(file, content.substr(0, 100'000));
    {
        // The last argument counts the bytes already on disk. They are hashed without an advance
        // of their own.
        FollowingHasher follower(file, Algorithm::gitBlobSHA1, static_cast<int64_t>(content.size()), 100'000);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before they are announced.
        std::ofstream(file, std::ios::binary | std::ios::app) << content.substr(100'000);
        // advance takes the bytes added, 200,000, while finish takes the length of the whole file,
        // 300,000.
        follower.advance(200'000);
        EXPECT_EQ(follower.finish(static_cast<int64_t>(content.size())), whole);
    }
    // A file shorter than announced gives nothing to compare; so does one that never appears.
    EXPECT_EQ(FollowingHasher(file, Algorithm::sha256, -1, 0).finish(400'000), std::nullopt);
    // finish has to come back although the file never appears; waiting for it without end would
    // hang the download. SHA-256 needs no length up front, so -1 can be passed as the size.
    EXPECT_EQ(FollowingHasher(dir / "absent", Algorithm::sha256, -1, 0).finish(10), std::nullopt);
    FollowingHasher abandoned(file, Algorithm::sha256, -1, 0);
    abandoned.advance(10);  // destroyed without finishing: the thread ends with it
}
