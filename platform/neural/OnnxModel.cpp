// NeuralModel over an ONNX Runtime session on the CPU provider.
// The runtime is opened on first use instead of being linked: its relocations at load were the largest
// single cost of every start of the application, whose first window runs no model.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

#include <dlfcn.h>

#include <stdexcept>
#include <system_error>

#include "platform/foundation/Folders.h"
#include "platform/foundation/Processors.h"
#include "platform/log/SystemLog.h"
#include "platform/neural/NeuralModel.h"

#include <stdlib.h>
#include "platform/neural/RuntimeLog.h"

namespace platform {

namespace {

// Made once and never destroyed, like the environment below that writes to it.
const SystemLog& neuralLog() {
    static const SystemLog* const log = new SystemLog("Miravo", "Neural");
    return *log;
}

// The runtime's own messages go to our log, not to standard error where nobody reads them.
void runtimeMessage(void*, OrtLoggingLevel severity, const char* category, const char*, const char* location,
                    const char* message) {
    neuralLog().log(runtimeMessageLevel(static_cast<int>(severity)),
                    std::string("ONNX Runtime [") + (category ? category : "") + "] " + (message ? message : "") +
                        (location && *location ? std::string(" (") + location + ")" : std::string()));
}

// The soname the installed tree carries beside the binary (found through its run path).
constexpr const char* kRuntime = "libonnxruntime.so.1";

const OrtApi* openRuntime() {
    void* handle = ::dlopen(kRuntime, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw std::runtime_error(reason ? reason : kRuntime);
    }
    using ApiBase = const OrtApiBase* (*)();
    const auto base = reinterpret_cast<ApiBase>(::dlsym(handle, "OrtGetApiBase"));
    if (!base) throw std::runtime_error(std::string(kRuntime) + " has no OrtGetApiBase");
    const OrtApi* api = base()->GetApi(ORT_API_VERSION);
    if (!api) {
        throw std::runtime_error(std::string(kRuntime) + " " + base()->GetVersionString() +
                                 " does not offer API version " + std::to_string(ORT_API_VERSION));
    }
    Ort::InitApi(api);
    return api;
}

// Opens the runtime once per process; every Ort object is made after it. A failure throws
// NeuralError(loadFailed) for the model at hand, and the next model tries again.
void requireRuntime(const std::string& model) {
    try {
        static const OrtApi* const api = openRuntime();
        (void)api;
    } catch (const std::runtime_error& e) {
        throw NeuralError(NeuralError::Kind::loadFailed, model, {},
                          "Model '" + model + "' could not be loaded: ONNX Runtime is missing (" + e.what() + ").");
    }
}

// One runtime environment for the process, and with it the one thread pool of every session that asked
// for no thread count of its own: as many threads as sharedModelThreads(), never spinning between calls
// (a spinning pool keeps a processor busy for a while after every call, which on a shared machine is
// taken from the others), no pool between operators (sessions run their graphs in order). Its threads
// are started by the thread that loads the first model and keep that thread's processors. It is never
// destroyed: a session held by another static (a manager kept for the process's life) may end after
// every static of this file, and ending a session after its environment hung the process at exit.
//
// The runtime carries a telemetry client that, made with the environment, writes a session stamp into the
// temporary folder, a device id and an event database under ~/.cache, and would send those events on. Its
// DisableTelemetryEvents() comes too late for that (the client is made inside CreateEnv), so the runtime's
// own switch for it, read when the environment is made, is set first; a user's setting of it is overruled,
// since nothing of ours may leave the machine unasked.
Ort::Env& environment() {
    static Ort::Env* const env = [] {
        ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
        Ort::ThreadingOptions threading;
        threading.SetGlobalIntraOpNumThreads(sharedModelThreads());
        threading.SetGlobalInterOpNumThreads(1);
        threading.SetGlobalSpinControl(0);
        auto* made = new Ort::Env(threading, runtimeMessage, nullptr, ORT_LOGGING_LEVEL_WARNING, "Miravo");
        made->DisableTelemetryEvents();
        return made;
    }();
    return *env;
}

// A session joins the shared pool, unless its caller gave it a count: that one gets a pool of its own
// of that size (the runtime's shared pool has one size for the process), which sleeps between calls too.
void chooseThreads(Ort::SessionOptions& options, int intraOpThreads) {
    if (intraOpThreads <= 0) {
        options.DisablePerSessionThreads();
        return;
    }
#if defined(__SANITIZE_THREAD__)
    intraOpThreads = 1;  // see sharedModelThreads()
#endif
    options.SetIntraOpNumThreads(intraOpThreads);
    options.SetInterOpNumThreads(1);
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    options.AddConfigEntry("session.inter_op.allow_spinning", "0");
}

ONNXTensorElementDataType onnxType(ArrayDataType type) {
    switch (type) {
        case ArrayDataType::float16:
            return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
        case ArrayDataType::float32:
            return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
        case ArrayDataType::float64:
            return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
        case ArrayDataType::int32:
            return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
        case ArrayDataType::int64:
            return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

std::optional<ArrayDataType> arrayType(ONNXTensorElementDataType type) {
    switch (type) {
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
            return ArrayDataType::float16;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
            return ArrayDataType::float32;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
            return ArrayDataType::float64;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
            return ArrayDataType::int32;
        case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
            return ArrayDataType::int64;
        default:
            return std::nullopt;
    }
}

TensorDescription describeTensor(const std::string& model, std::string name, const Ort::TypeInfo& info) {
    if (info.GetONNXType() != ONNX_TYPE_TENSOR) {
        throw NeuralError(NeuralError::Kind::unsupportedModel, model, name,
                          "Model '" + model + "' tensor '" + name + "' is not a plain tensor.");
    }
    auto tensor = info.GetTensorTypeAndShapeInfo();
    auto type = arrayType(tensor.GetElementType());
    if (!type) {
        throw NeuralError(NeuralError::Kind::unsupportedModel, model, name,
                          "Model '" + model + "' tensor '" + name + "' has element type " +
                              std::to_string(static_cast<int>(tensor.GetElementType())) +
                              ", which is not float16, float32, float64, int32 or int64.");
    }
    return TensorDescription{std::move(name), *type, tensor.GetShape()};
}

Ort::Value tensorOver(const Ort::MemoryInfo& memory, const MultiArray& array) {
    const std::size_t bytes = static_cast<std::size_t>(array.count()) * elementSize(array.dataType());
    return Ort::Value::CreateTensor(memory, array.data(), bytes, array.shape().data(), array.shape().size(),
                                    onnxType(array.dataType()));
}

class OnnxModel final : public NeuralModel {
public:
    OnnxModel(std::string name, const std::filesystem::path& file, const ModelConfiguration& configuration)
        : name_(std::move(name)), session_(nullptr) {
        Ort::SessionOptions options;
        chooseThreads(options, configuration.intraOpThreads);
        options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        try {
            session_ = Ort::Session(environment(), file.c_str(), options);
        } catch (const Ort::Exception& e) {
            throw NeuralError(NeuralError::Kind::loadFailed, name_, {},
                              "Model '" + name_ + "' could not be loaded from " + file.string() + ": " + e.what());
        }
        Ort::AllocatorWithDefaultOptions allocator;
        for (std::size_t i = 0; i < session_.GetInputCount(); ++i) {
            description_.inputs.push_back(describeTensor(name_, session_.GetInputNameAllocated(i, allocator).get(),
                                                         session_.GetInputTypeInfo(i)));
        }
        for (std::size_t i = 0; i < session_.GetOutputCount(); ++i) {
            description_.outputs.push_back(describeTensor(name_, session_.GetOutputNameAllocated(i, allocator).get(),
                                                          session_.GetOutputTypeInfo(i)));
        }
        const Ort::ModelMetadata metadata = session_.GetModelMetadata();
        for (const auto& key : metadata.GetCustomMetadataMapKeysAllocated(allocator)) {
            const auto value = metadata.LookupCustomMetadataMapAllocated(key.get(), allocator);
            description_.metadata[key.get()] = value ? value.get() : "";
        }
        for (const auto& t : description_.inputs) inputNames_.push_back(t.name.c_str());
        for (const auto& t : description_.outputs) outputNames_.push_back(t.name.c_str());

        const std::string threads = configuration.intraOpThreads > 0
                                        ? std::to_string(configuration.intraOpThreads) + " of its own"
                                        : std::to_string(sharedModelThreads()) + ", shared";
        neuralLog().info("Loaded model '" + name_ + "' with compute units " +
                         std::string(computeUnitsName(configuration.computeUnits)) +
                         ", running on the CPU provider (intra-op threads: " + threads + ")");
    }

    const std::string& name() const override { return name_; }
    const ModelDescription& description() const override { return description_; }

    DictionaryFeatureProvider prediction(const FeatureProvider& input,
                                         const PredictionOptions& options) const override {
        return run(input, nullptr, options);
    }

    // The state's buffers are bound as the pairs' inputs and outputs through the runtime's I/O
    // binding, so an in-place update of a state input writes straight into its buffer.
    DictionaryFeatureProvider prediction(const FeatureProvider& input, ModelState& state,
                                         const PredictionOptions& options) const override {
        checkState(state);
        FeatureMap inputs;
        for (const std::string& featureName : input.featureNames()) {
            inputs.emplace(featureName, *input.featureValue(featureName));
        }
        PredictionOptions bound = options;
        for (const auto& [bufferName, buffer] : state.buffers()) {
            inputs.insert_or_assign(bufferName, buffer);
            bound.outputBackings.insert_or_assign(stateOutputName(bufferName), buffer);
        }
        FeatureMap outputs = run(DictionaryFeatureProvider(std::move(inputs)), &state, bound).features();
        for (const auto& [bufferName, _] : state.buffers()) outputs.erase(stateOutputName(bufferName));
        return DictionaryFeatureProvider(std::move(outputs), name_);
    }

private:
    DictionaryFeatureProvider run(const FeatureProvider& input, const ModelState* state,
                                  const PredictionOptions& options) const {
        description_.validateInputs(name_, input);

        // Dense arrays go to the runtime as they are; any other layout is packed once here.
        std::vector<MultiArray> arrays;
        std::vector<Ort::Value> inputs;
        arrays.reserve(description_.inputs.size());
        inputs.reserve(description_.inputs.size());
        for (const auto& expected : description_.inputs) {
            MultiArray array = *input.featureValue(expected.name);
            arrays.push_back(array.isDense() ? array : array.clone());
            inputs.push_back(tensorOver(memory_, arrays.back()));
        }

        std::vector<Ort::Value> outputs;
        outputs.reserve(description_.outputs.size());
        for (const auto& expected : description_.outputs) {
            auto backing = options.outputBackings.find(expected.name);
            if (backing == options.outputBackings.end()) {
                outputs.emplace_back(nullptr);
                continue;
            }
            ModelDescription::validateArray(name_, "output", expected, backing->second);
            if (!backing->second.isDense()) {
                throw NeuralError(NeuralError::Kind::shapeMismatch, name_, expected.name,
                                  "Model '" + name_ + "' output '" + expected.name + "' needs a dense backing array.");
            }
            outputs.push_back(tensorOver(memory_, backing->second));
        }
        for (const auto& [backingName, _] : options.outputBackings) {
            if (!description_.output(backingName)) {
                throw NeuralError(NeuralError::Kind::missingOutput, name_, backingName,
                                  "Model '" + name_ + "' has no output '" + backingName + "' to back.");
            }
        }

        try {
            if (state) {
                Ort::IoBinding binding(session_);
                for (std::size_t i = 0; i < inputs.size(); ++i) binding.BindInput(inputNames_[i], inputs[i]);
                for (std::size_t i = 0; i < outputs.size(); ++i) {
                    if (outputs[i]) {
                        binding.BindOutput(outputNames_[i], outputs[i]);
                    } else {
                        binding.BindOutput(outputNames_[i], memory_);
                    }
                }
                session_.Run(Ort::RunOptions{nullptr}, binding);
                std::vector<Ort::Value> bound = binding.GetOutputValues();
                for (std::size_t i = 0; i < outputs.size(); ++i) {
                    if (!outputs[i]) outputs[i] = std::move(bound[i]);
                }
            } else {
                session_.Run(Ort::RunOptions{nullptr}, inputNames_.data(), inputs.data(), inputs.size(),
                             outputNames_.data(), outputs.data(), outputs.size());
            }
        } catch (const Ort::Exception& e) {
            throw NeuralError(NeuralError::Kind::predictionFailed, name_, {},
                              "Model '" + name_ + "' failed to predict: " + e.what());
        }

        FeatureMap result;
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const std::string& outputName = description_.outputs[i].name;
            auto backing = options.outputBackings.find(outputName);
            if (backing != options.outputBackings.end()) {
                result.emplace(outputName, backing->second);
                continue;
            }
            result.emplace(outputName, adoptOutput(outputName, std::move(outputs[i])));
        }
        return DictionaryFeatureProvider(std::move(result), name_);
    }

    // The runtime's output buffer becomes the array's buffer: the array keeps the value alive.
    MultiArray adoptOutput(const std::string& outputName, Ort::Value value) const {
        auto holder = std::make_shared<Ort::Value>(std::move(value));
        auto info = holder->GetTensorTypeAndShapeInfo();
        auto type = arrayType(info.GetElementType());
        if (!type) {
            throw NeuralError(NeuralError::Kind::unsupportedModel, name_, outputName,
                              "Model '" + name_ + "' output '" + outputName + "' has an unsupported element type.");
        }
        MultiArray::Shape shape = info.GetShape();
        const std::size_t bytes = info.GetElementCount() * elementSize(*type);
        void* data = bytes ? holder->GetTensorMutableRawData() : nullptr;
        MultiArray::Shape strides = MultiArray::denseStrides(shape);
        return MultiArray::wrap(data, bytes, std::move(shape), *type, std::move(strides), std::move(holder));
    }

    std::string name_;
    mutable Ort::Session session_;  // Run is safe to call from several threads at once
    ModelDescription description_;
    std::vector<const char*> inputNames_;
    std::vector<const char*> outputNames_;
    Ort::MemoryInfo memory_ = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
};

}  // namespace

int sharedModelThreads() {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer cannot follow the runtime's own thread pool (an uninstrumented library whose
    // threads hand work over through atomics), so under it a model runs on its caller's thread,
    // where every call into the runtime is ours and checked.
    return 1;
#else
    static const int threads = poolThreadCount();
    return threads;
#endif
}

SystemLog::Level runtimeMessageLevel(int severity) {
    switch (severity) {
        case ORT_LOGGING_LEVEL_VERBOSE:
            return SystemLog::Level::debug;
        case ORT_LOGGING_LEVEL_INFO:
            return SystemLog::Level::info;
        case ORT_LOGGING_LEVEL_WARNING:
            return SystemLog::Level::notice;
        case ORT_LOGGING_LEVEL_ERROR:
            return SystemLog::Level::error;
        default:
            return SystemLog::Level::fault;
    }
}

std::filesystem::path modelFile(const std::filesystem::path& bundle) {
    std::error_code error;
    if (std::filesystem::is_regular_file(bundle, error)) return bundle;
    return bundle / "model.onnx";
}

namespace {

std::filesystem::path existingModelFile(const std::filesystem::path& bundle) {
    const std::filesystem::path file = modelFile(bundle);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        const std::string name = bundle.filename().string();
        throw NeuralError(NeuralError::Kind::modelNotFound, name, {},
                          "Model '" + name + "' has no model file at " + file.string() + ".");
    }
    return file;
}

}  // namespace

std::shared_ptr<NeuralModel> loadModel(const std::filesystem::path& bundle, const ModelConfiguration& configuration) {
    if (configuration.functionName.empty()) {
        const std::filesystem::path file = existingModelFile(bundle);
        requireRuntime(bundle.filename().string());
        return std::make_shared<OnnxModel>(bundle.filename().string(), file, configuration);
    }
    const std::filesystem::path file = bundle / (configuration.functionName + ".onnx");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        const std::string name = bundle.filename().string();
        throw NeuralError(NeuralError::Kind::modelNotFound, name, {},
                          "Model '" + name + "' has no function '" + configuration.functionName + "' at " +
                              file.string() + ".");
    }
    requireRuntime(bundle.filename().string());
    return std::make_shared<OnnxModel>(bundle.filename().string(), file, configuration);
}

std::filesystem::path compileModel(const std::filesystem::path& bundle) {
    const std::string name = bundle.filename().string();
    const std::filesystem::path file = existingModelFile(bundle);
    requireRuntime(name);
    std::string folder = (std::filesystem::temp_directory_path() / "compiled-model-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        throw NeuralError(NeuralError::Kind::loadFailed, name, {},
                          "Model '" + name + "' could not be compiled: no temporary folder.");
    }
    const std::filesystem::path compiled = std::filesystem::path(folder) / (name.empty() ? "model" : name);
    std::filesystem::create_directories(compiled);
    // Extended optimisations only: the full level adds layouts tied to this processor.
    Ort::SessionOptions options;
    chooseThreads(options, 0);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_EXTENDED);
    options.SetOptimizedModelFilePath((compiled / "model.onnx").c_str());
    // Large weights go to a file of the new bundle: a model whose weights sit beside it in a file of
    // its own would otherwise come out naming that file, which the new bundle does not have.
    options.AddConfigEntry("session.optimized_model_external_initializers_file_name", "weight.bin");
    try {
        Ort::Session session(environment(), file.c_str(), options);
    } catch (const Ort::Exception& e) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw NeuralError(NeuralError::Kind::loadFailed, name, {},
                          "Model '" + name + "' could not be compiled from " + file.string() + ": " + e.what());
    }
    return compiled;
}

std::shared_ptr<NeuralModel> loadCompiledModel(const std::filesystem::path& bundle,
                                               const ModelConfiguration& configuration, const ModelLoader& load) {
    const std::filesystem::path compiled = compileModel(bundle);
    // The session reads every weight while it is made (a weight file it maps stays readable after the
    // unlink), so the copy is spent once the load returns.
    const folders::RemovedOnExit removed{compiled.parent_path()};
    return load ? load(compiled, configuration) : loadModel(compiled, configuration);
}

}  // namespace platform
