/*
 * Runs ONNX Runtime end to end on the CPU with a tiny model file, and checks that loading an
 * absent model throws an exception naming the file.
 */
#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>

#include <array>

#include "platform/foundation/testing/TestPaths.h"

namespace {

// Proves the runtime is linked and really computes: a generated affine model, checked number by number.
TEST(OnnxRuntimeSmoke, GeneratedModelComputesTheExpectedNumbers) {
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "smoke");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    const std::string model = NEURAL_TEST_MODELS + std::string("/smoke.onnx");
    Ort::Session session(env, model.c_str(), options);

    std::array<float, 4> x{1, 0, 2, 1};  // two rows of two
    std::array<int64_t, 2> shape{2, 2};
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor wraps the memory of x without copying it, so x must stay alive and unchanged
    // until Run returns.
    auto input = Ort::Value::CreateTensor<float>(memory, x.data(), x.size(), shape.data(), shape.size());
    const char* inputs[] = {"x"};
    const char* outputs[] = {"y"};
    auto result = session.Run(Ort::RunOptions{nullptr}, inputs, &input, 1, outputs, 1);
    ASSERT_EQ(result.size(), 1u);
    auto info = result[0].GetTensorTypeAndShapeInfo();
    EXPECT_EQ(info.GetShape(), (std::vector<int64_t>{2, 3}));
    const float* y = result[0].GetTensorData<float>();
    // Row-major order: input row (1, 0) gives the first three numbers, row (2, 1) the last three.
    const float expected[] = {1.5f, 1.0f, 5.0f, 6.5f, 8.0f, 14.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(y[i], expected[i]) << i;
}

TEST(OnnxRuntimeSmoke, MissingModelIsAClearError) {
    // Only fatal messages are logged, so the load error provoked here does not clutter the test
    // output.
    Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "smoke");
    try {
        Ort::Session session(env, "/nonexistent/model.onnx", Ort::SessionOptions{});
        // Reached only if the constructor did not throw.
        FAIL();
    } catch (const Ort::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("model.onnx"), std::string::npos) << e.what();
    }
}

}  // namespace
