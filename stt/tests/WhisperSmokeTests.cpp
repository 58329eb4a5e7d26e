/*
 * Calls whisper.cpp directly, without the engine, to check its language table and how it reports a
 * missing model.
 */
#include <gtest/gtest.h>
#include <whisper.h>

namespace {

// Proves whisper.cpp is linked and answers.
TEST(WhisperSmoke, LanguageTableAnswers) {
    EXPECT_EQ(whisper_lang_id("en"), 0);
    EXPECT_EQ(whisper_lang_id("de"), 2);
    EXPECT_STREQ(whisper_lang_str(0), "en");
    EXPECT_EQ(whisper_lang_id("not-a-language"), -1);
    EXPECT_GT(whisper_lang_max_id(), 90);
}

TEST(WhisperSmoke, MissingModelFileIsAClearFailure) {
    // The empty callback swallows the library's messages about the failed load, which is expected
    // here.
    whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
    auto params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params("/nonexistent/ggml-tiny.bin", params);
    EXPECT_EQ(ctx, nullptr);
}

}  // namespace
