/*
 * Follows a dictation through polishing: building the prompt, sending it to a model server,
 * cleaning the reply, and falling back when that fails. EndpointPolisher runs against a local
 * server with prepared answers, so both the outgoing prompt and the returned text can be checked.
 * FallbackPolisher is tested with that endpoint as well as with stubs, to show whose result and
 * whose error the caller sees.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Polishing/PolishInstructions.h"
#include "polish/Polishers/EndpointPolisher.h"
#include "polish/Polishers/FallbackPolisher.h"
#include "polish/Polishers/PassthroughPolisher.h"
#include "polish/Polishers/PolishPrompt.h"
#include "polish/testing/LanguageModelServer.h"

namespace LorvanPolish {
namespace {

using LorvanCore::CloudAPIFormat;
using LorvanCore::CloudEndpoint;
using LorvanCore::TranscriptionLanguage;

// A polisher that throws on every call. Its name is part of the error message, so a test with two
// of them can tell which failure came through.
class Failing : public Polisher {
public:
    explicit Failing(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    std::int64_t expectedLatencyMs() const override { return 7; }
    std::string polish(const std::string&, const PolishContext&, std::stop_token) const override {
        throw PolishError::backendFailed(name_ + " broke");
    }

private:
    std::string name_;
};

// The parts come in a fixed order: instructions, then the style hint if there is one, then the
// dictation at the very end. Instructions are compared with what PolishInstructions builds, so
// their wording can change without touching this test.
TEST(PolishPrompt, InstructionsHintAndDictationInTheContextsLanguage) {
    PolishContext german;
    german.language = TranscriptionLanguage::german;
    german.targetApp = "Mail";
    const auto prompt = PolishPrompt::build("hallo welt", german);
    EXPECT_TRUE(prompt.starts_with(LorvanCore::PolishInstructions::build(TranscriptionLanguage::german, "Mail", {}) +
                                   "\n\nDiktat:\nhallo welt"));
    EXPECT_TRUE(prompt.ends_with("\n\nDiktat:\nhallo welt"));

    // No language is set here, so the instructions are built without one and the labels come out
    // in English. The hint is given without a full stop and gets one.
    PolishContext english;
    english.styleHint = "Be brief";
    EXPECT_EQ(PolishPrompt::build("hello", english),
              LorvanCore::PolishInstructions::build(std::nullopt, std::nullopt, {}) +
                  "\n\nAdditionally: Be brief.\n\nDictation:\nhello");
    german.styleHint = "Kurz";
    EXPECT_NE(PolishPromptProbe::build("x", german).find("\n\nZusätzlich: Kurz.\n\nDiktat:\nx"), std::string::npos);
    EXPECT_EQ(PolishPrompt::build("x", PolishContext::none()),
              LorvanCore::PolishInstructions::build(std::nullopt, std::nullopt, {}) + "\n\nDictation:\nx");
}

class EndpointPolisherServer : public ::testing::Test {
protected:
    // Builds a new polisher on each call, so the server is all that the calls in a test share.
    EndpointPolisher polisher() const {
        return EndpointPolisher({CloudAPIFormat::openAICompatible, server.openAIURL(), "m"}, "", 20);
    }
    testing::LanguageModelServer server;
};

TEST_F(EndpointPolisherServer, SendsThePromptAndCleansTheReply) {
    // The reply needs several rules at once: the fence and the label line go, the salutation and
    // sign-off get blank lines around the body, "Ich" is lowered, and the sign-off loses its
    // comma.
    server.answer("```\nemail\n\nHallo Kelvar,\nIch bin spät dran.\nViele Grüße,\nOlvard\n```");
    PolishContext context;
    context.language = TranscriptionLanguage::german;
    const std::string dictation = "hallo kelvar ich bin spät dran viele grüße";
    // The name under the sign-off was never dictated.
    EXPECT_EQ(polisher().polish("  " + dictation + "\n", context),
              "Hallo Kelvar,\n\nich bin spät dran.\n\nViele Grüße");
    ASSERT_EQ(server.requestCount(), 1u);
    // The expected prompt uses the dictation without the blanks passed to polish, which shows that
    // trimming happens before the prompt is built.
    EXPECT_EQ(testing::LanguageModelServer::prompt(server.requests()[0].body), PolishPrompt::build(dictation, context));
    EXPECT_EQ(polisher().name(), "Endpoint");
    EXPECT_EQ(polisher().expectedLatencyMs(), 1500);
}

TEST_F(EndpointPolisherServer, AnthropicEndpointsPolishToo) {
    // The quotation marks enclose the whole list, so the first dash stands at a line start only
    // once they are gone; numbering depends on that.
    server.answer("\u201E- erstens Rechnung schicken\n- zweitens Vertrag gegenlesen\u201C");
    const EndpointPolisher anthropic({CloudAPIFormat::anthropic, server.anthropicURL(), "claude-test"}, "ak", 20);
    EXPECT_EQ(anthropic.polish("erstens rechnung schicken zweitens vertrag gegenlesen", PolishContext::none()),
              "1. Rechnung schicken\n2. Vertrag gegenlesen");
    EXPECT_EQ(server.requests().at(0).headers.value("x-api-key"), "ak");
}

TEST_F(EndpointPolisherServer, AnEmptyDictationSendsNothingAndAnEmptyReplyGivesTheDictation) {
    // Input of white space alone returns before any request is made.
    EXPECT_EQ(polisher().polish(" \n\t ", PolishContext::none()), "");
    EXPECT_EQ(server.requestCount(), 0u);
    // An empty fence cleans down to nothing, and the polisher then returns the trimmed dictation
    // instead of losing the user's words.
    server.answer("```\n```");
    EXPECT_EQ(polisher().polish(" raw words ", PolishContext::none()), "raw words");
}

TEST_F(EndpointPolisherServer, AFailedPolishFallsBackToTheRawTextAndLogsOnce) {
    server.misbehave(testing::LanguageModelServer::Misbehaviour::serverError);
    std::vector<std::string> logged;
    FallbackPolisher fallback(std::make_shared<EndpointPolisher>(polisher()), std::make_shared<PassthroughPolisher>(),
                              [&](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(fallback.name(), "Endpoint \u2192 Whisper only");
    EXPECT_EQ(fallback.expectedLatencyMs(), 1500);
    // The second polisher gets the caller's text and not the endpoint's trimmed copy, so the outer
    // blanks survive.
    EXPECT_EQ(fallback.polish(" raw text ", PolishContext::none()), " raw text ");
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Endpoint failed (The endpoint returned 500: Internal Server Error); trying Whisper only"});
}

TEST(FallbackPolisher, ThePrimarysAnswerWinsAndOnlyTheSecondarysFailureReachesTheCaller) {
    std::vector<std::string> logged;
    const auto log = [&](const std::string& line) { logged.push_back(line); };
    // The second polisher would throw if it were called, so getting "x" back with an empty log
    // shows that it was not.
    FallbackPolisher working(std::make_shared<PassthroughPolisher>(), std::make_shared<Failing>("B"), log);
    EXPECT_EQ(working.polish("x", PolishContext::none()), "x");
    EXPECT_TRUE(logged.empty());

    FallbackPolisher broken(std::make_shared<Failing>("A"), std::make_shared<Failing>("B"), log);
    // Both stages report 7, so a sum would give 14.
    EXPECT_EQ(broken.expectedLatencyMs(), 7);
    try {
        broken.polish("x", PolishContext::none());
        // Reached only when nothing was thrown; without it, a missing exception would let the test
        // go on unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const PolishError& e) {
        EXPECT_STREQ(e.what(), "B broke");
    }
    // Only the switch from A to B is logged; B's failure goes to the caller as the exception
    // above.
    EXPECT_EQ(logged, std::vector<std::string>{"A failed (A broke); trying B"});
}

// As the last stage of a fallback it must hand back every character, outer white space and line
// breaks included.
TEST(PassthroughPolisher, ReturnsTheTextExactly) {
    PassthroughPolisher passthrough;
    EXPECT_EQ(passthrough.polish("  keep  \n", PolishContext::none()), "  keep  \n");
    EXPECT_EQ(passthrough.name(), "Whisper only");
    EXPECT_EQ(passthrough.expectedLatencyMs(), 0);
}

}  // namespace
}  // namespace LorvanPolish
