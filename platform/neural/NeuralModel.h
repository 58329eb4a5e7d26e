#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Threads inside one operator. 0: the pool every model of the process shares (sharedModelThreads());
    // a count of its own gives the model a pool of that size beside it.
    int intraOpThreads = 0;
    // One function of a multifunction bundle: the bundle is then a folder of "<function>.onnx" files, one
    // model per function. Empty: the bundle's single model.
    std::string functionName;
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

    // The state pairs in input order: every input "<name>" with an output "<name>_out". A pair whose
    // two sides differ in element type or shape, or whose shape is not fixed, throws NeuralError
    // (dataTypeMismatch, shapeMismatch) naming `model` and the pair.
    std::vector<TensorDescription> statePairs(const std::string& model) const;
};

// The buffers of a stateful model, one per state pair, made by NeuralModel::makeState() zero-filled
// and carried from one prediction to the next.
//
// The rule of the layer: a prediction with a state binds each buffer as both the pair's input and
// its output, so the runtime writes the output straight into the buffer it reads. A model's state
// outputs must therefore be in-place updates of their inputs (ScatterND of the new positions into
// the buffer, or element-wise arithmetic); an output computed from positions it has already
// overwritten would read its own writes. Such a model changes its state without any copy.
class ModelState {
public:
    ModelState() = default;
    ModelState(ModelState&&) = default;
    ModelState& operator=(ModelState&&) = default;
    ModelState(const ModelState&) = delete;  // one owner: a copy would still write the same buffers
    ModelState& operator=(const ModelState&) = delete;

    // The named buffer as a view on the state's memory (writes go into the state). Throws
    // NeuralError(missingInput) naming the buffer when the state holds none of that name.
    MultiArray buffer(std::string_view name) const;
    // The pairs this state was made for, in the model's input order.
    const std::vector<TensorDescription>& pairs() const { return pairs_; }
    // The buffers by name: the state inputs of a prediction.
    const FeatureMap& buffers() const { return buffers_; }
    // The model that made the state, for error texts.
    const std::string& model() const { return model_; }

private:
    friend class NeuralModel;
    std::string model_;
    std::vector<TensorDescription> pairs_;
    FeatureMap buffers_;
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

    // A zero-filled state for this model's state pairs. Throws NeuralError(unsupportedModel) when the
    // model declares none, and the errors of ModelDescription::statePairs for a mismatched pair.
    ModelState makeState() const;
    // A prediction that reads and updates `state` (see ModelState). The state's buffers are the state
    // inputs; the result holds the other outputs. The state may come from another model (another
    // function of the same bundle) that declares the same pairs; any difference throws NeuralError
    // (missingInput, dataTypeMismatch, shapeMismatch) naming the pair. This default passes the buffers
    // as inputs and as output backings to the plain prediction; the runtime binds them instead.
    virtual DictionaryFeatureProvider prediction(const FeatureProvider& input, ModelState& state,
                                                 const PredictionOptions& options = {}) const;

protected:
    // Throws unless `state` holds exactly this model's state pairs.
    void checkState(const ModelState& state) const;
};

// The names of a state pair's output: "<name>_out".
std::string stateOutputName(std::string_view name);

// The model file inside a compiled-model bundle (a directory such as "Encoder.mlmodelc").
// A path that is itself a file is taken as the model file.
std::filesystem::path modelFile(const std::filesystem::path& bundle);

// The threads of the one pool the process's models share, those loaded without a thread count of their
// own: platform::poolThreadCount() (the processors this process may use, less two, whatever the load when
// the first model loads), fixed from then on. The pool sleeps between calls, and its threads run on the
// processors of the thread that loaded that first model.
int sharedModelThreads();

// Loads a bundle (or an .onnx file) into a session that lives as long as the returned model; the first
// load opens ONNX Runtime. Throws NeuralError(modelNotFound) when there is no model file,
// NeuralError(loadFailed) when the runtime cannot be opened or refuses the model, and
// NeuralError(unsupportedModel) for tensors of other element types.
std::shared_ptr<NeuralModel> loadModel(const std::filesystem::path& bundle,
                                       const ModelConfiguration& configuration = {});

// Compiling a bundle: the runtime's offline graph optimisation of its model file, written as a new
// bundle of the same name in a fresh folder under the temporary folder; returns that bundle, whose
// folder (its parent) the caller removes (loadCompiledModel does, for a copy compiled only to load).
// Throws NeuralError(modelNotFound) when the bundle has no model file and NeuralError(loadFailed), with
// the runtime's message, when the runtime cannot read it.
std::filesystem::path compileModel(const std::filesystem::path& bundle);

using ModelLoader =
    std::function<std::shared_ptr<NeuralModel>(const std::filesystem::path&, const ModelConfiguration&)>;

// A bundle compiled only to be loaded: compiles it (see compileModel), loads the compiled copy with
// `load` (loadModel when empty) and removes the copy's temporary folder, also when loading throws, so no
// copy of the weights is left behind. Throws what compileModel and `load` throw.
std::shared_ptr<NeuralModel> loadCompiledModel(const std::filesystem::path& bundle,
                                               const ModelConfiguration& configuration = {},
                                               const ModelLoader& load = {});

}  // namespace platform
