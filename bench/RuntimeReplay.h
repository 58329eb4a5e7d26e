#pragma once
// The bare side of an overhead benchmark: recorded calls replayed through ONNX Runtime's own Run, not
// through our model layer, so the layer's conversions count as the engine's. Each model gets a session of
// its own made as the layer makes one for a benchmark (one thread, every graph optimisation), and each
// recorded input is handed to the runtime where it lies.
#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/neural/MultiArray.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/testing/RecordingModel.h"

namespace miravo::bench {

// The model file each loaded model came from, filled by a benchmark's loader.
using ModelFiles = std::map<const platform::NeuralModel*, std::filesystem::path>;

// The file a loader's bundle and configuration name, as platform::loadModel reads it.
inline std::filesystem::path loadedFile(const std::filesystem::path& bundle,
                                        const platform::ModelConfiguration& configuration) {
    if (configuration.functionName.empty()) return platform::modelFile(bundle);
    return bundle / (configuration.functionName + ".onnx");
}

class RuntimeReplay {
public:
    RuntimeReplay(const platform::RecordedCalls& calls, const ModelFiles& files) {
        for (const auto& [model, inputs] : calls) {
            auto& session = sessions_[model];
            if (!session) {
                const auto file = files.find(model);
                if (file == files.end()) throw std::runtime_error("no model file recorded for " + model->name());
                session = std::make_unique<Session>(env_, file->second);
            }
            Call call{session.get(), {}, {}};
            for (const auto& name : session->inputNames) {
                const auto array = inputs.featureValue(name);
                if (!array) throw std::runtime_error(model->name() + " was called without " + name);
                call.arrays.push_back(array->isDense() ? *array : array->clone());
                const auto& kept = call.arrays.back();
                call.values.push_back(Ort::Value::CreateTensor(
                    memory_, kept.data(), static_cast<std::size_t>(kept.count()) * platform::elementSize(kept.dataType()),
                    kept.shape().data(), kept.shape().size(), elementType(kept.dataType())));
            }
            calls_.push_back(std::move(call));
        }
    }

    // Every recorded call once, in order; returns the number of output values (for DoNotOptimize).
    std::size_t run() {
        std::size_t outputs = 0;
        for (auto& call : calls_) {
            auto result = call.session->session.Run(Ort::RunOptions{nullptr}, call.session->inputs.data(),
                                                    call.values.data(), call.values.size(),
                                                    call.session->outputs.data(), call.session->outputs.size());
            outputs += result.size();
        }
        return outputs;
    }

private:
    struct Session {
        Session(Ort::Env& env, const std::filesystem::path& file) {
            Ort::SessionOptions options;
            options.SetIntraOpNumThreads(1);
            options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
            session = Ort::Session(env, file.c_str(), options);
            Ort::AllocatorWithDefaultOptions allocator;
            for (std::size_t i = 0; i < session.GetInputCount(); ++i)
                inputNames.push_back(session.GetInputNameAllocated(i, allocator).get());
            for (std::size_t i = 0; i < session.GetOutputCount(); ++i)
                outputNames.push_back(session.GetOutputNameAllocated(i, allocator).get());
            for (const auto& name : inputNames) inputs.push_back(name.c_str());
            for (const auto& name : outputNames) outputs.push_back(name.c_str());
        }
        Ort::Session session{nullptr};
        std::vector<std::string> inputNames, outputNames;
        std::vector<const char*> inputs, outputs;
    };
    struct Call {
        Session* session;
        std::vector<platform::MultiArray> arrays;
        std::vector<Ort::Value> values;
    };

    static ONNXTensorElementDataType elementType(platform::ArrayDataType type) {
        switch (type) {
            case platform::ArrayDataType::float16:
                return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
            case platform::ArrayDataType::float32:
                return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
            case platform::ArrayDataType::float64:
                return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
            case platform::ArrayDataType::int32:
                return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
            case platform::ArrayDataType::int64:
                return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
        }
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    }

    Ort::Env env_{ORT_LOGGING_LEVEL_WARNING, "bench"};
    Ort::MemoryInfo memory_ = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    std::map<const platform::NeuralModel*, std::unique_ptr<Session>> sessions_;
    std::vector<Call> calls_;
};

}  // namespace miravo::bench
