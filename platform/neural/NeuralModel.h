#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/neural/FeatureProvider.h"
#include "platform/neural/MultiArray.h"
#include "platform/neural/NeuralError.h"

namespace platform {

// The hardware a model may run on. Every choice is accepted and logged; ONNX Runtime's CPU
// provider runs the model whatever is chosen.
enum class ComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };
std::string_view computeUnitsName(ComputeUnits units);  // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine"

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;  // accepted for the GPU it names; no effect on the CPU
    int intraOpThreads = 0;                           // threads inside one operator; 0: the runtime's default
    bool operator==(const ModelConfiguration&) const = default;
};

// One input or output as the model declares it. A negative dimension is chosen at run time.
struct TensorDescription {
    std::string name;
    ArrayDataType dataType = ArrayDataType::float32;
    std::vector<std::int64_t> shape;
    bool operator==(const TensorDescription&) const = default;
};

struct ModelDescription {
    std::vector<TensorDescription> inputs;
    std::vector<TensorDescription> outputs;
    // What the model's maker wrote beside the graph (ONNX custom metadata), read once at load.
    std::map<std::string, std::string> metadata;

    const TensorDescription* input(std::string_view name) const;
    const TensorDescription* output(std::string_view name) const;

    // Throws NeuralError (missingInput, dataTypeMismatch, shapeMismatch) naming `model` and the
    // tensor when `input` lacks a declared input or carries one of the wrong type or shape.
    // Features the model does not declare are ignored, as the runtime ignores them.
    void validateInputs(const std::string& model, const FeatureProvider& input) const;
    // The same checks for one array against one declaration (`role`: "input" or "output").
    static void validateArray(const std::string& model, std::string_view role, const TensorDescription& expected,
                              const MultiArray& array);
};

struct PredictionOptions {
    // Arrays the prediction writes the named outputs into instead of allocating new ones: dense,
    // with the output's element type and shape. The prediction returns these very arrays.
    FeatureMap outputBackings;
};

// A loaded model: the runtime's session behind a small interface, shared by the real runtime and
// the scripted fake of tests. prediction() may be called from several threads at once.
class NeuralModel {
public:
    virtual ~NeuralModel() = default;
    virtual const std::string& name() const = 0;
    virtual const ModelDescription& description() const = 0;
    virtual DictionaryFeatureProvider prediction(const FeatureProvider& input,
                                                 const PredictionOptions& options = {}) const = 0;
};

// The model file inside a compiled-model bundle (a directory such as "Encoder.mlmodelc").
// A path that is itself a file is taken as the model file.
std::filesystem::path modelFile(const std::filesystem::path& bundle);

// Loads a bundle (or an .onnx file) into a session that lives as long as the returned model.
// Throws NeuralError(modelNotFound) when there is no model file, NeuralError(loadFailed) when the
// runtime refuses it, and NeuralError(unsupportedModel) for tensors of other element types.
std::shared_ptr<NeuralModel> loadModel(const std::filesystem::path& bundle,
                                       const ModelConfiguration& configuration = {});

// Compiling a bundle: the runtime's offline graph optimisation of its model file, written as a new
// bundle of the same name in a fresh folder under the temporary folder; returns that bundle. Throws
// NeuralError(modelNotFound) when the bundle has no model file and NeuralError(loadFailed), with the
// runtime's message, when the runtime cannot read it.
std::filesystem::path compileModel(const std::filesystem::path& bundle);

}  // namespace platform
