// The option scorer's request encoding, interface check, output rules and the scoring call.
#include <algorithm>
#include <cmath>
#include <limits>

#include "DuzudAdeve/src/ASR/CuaS1Forms/CuaS1FormsInternals.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

constexpr const char* contextName = "context_ids";
constexpr const char* optionsName = "option_ids";
constexpr const char* maskName = "option_mask";

// Any name other than the first two gets the mask's shape, so callers must pass one of the three
// known names; validateCuaS1FormsModel makes sure of that before it calls.
const std::vector<std::int64_t>& inputShape(const std::string& name) {
    static const std::vector<std::int64_t> context{1, CuaS1FormsInput::contextLength};
    static const std::vector<std::int64_t> options{1, CuaS1FormsInput::slots, CuaS1FormsInput::optionLength};
    static const std::vector<std::int64_t> mask{1, CuaS1FormsInput::slots};
    return name == contextName ? context : name == optionsName ? options : mask;
}

const std::vector<std::int64_t> outputShape{1, CuaS1FormsInput::slots};

// Tokens of the first `limit` bytes into `to`; true when the text had more.
bool encodeBytes(const std::string& text, std::size_t limit, std::int32_t* to) {
    // The cut is made at a byte count, so it may fall inside a multi-byte UTF-8 character.
    // Positions past `count` are left untouched and keep the zeros the caller put there.
    const std::size_t count = std::min(text.size(), limit);
    // The step through unsigned char matters where char is signed: byte 0xC3 must give 195 + 1 =
    // 196, not -60. Tokens run from 1 to 256, so even a NUL byte differs from an empty position.
    for (std::size_t j = 0; j < count; ++j) to[j] = static_cast<std::int32_t>(static_cast<unsigned char>(text[j])) + 1;
    return text.size() > limit;
}

// The 32 values of a float32 [1, 32] output, read through its strides.
std::vector<float> readOutput(const std::string& name, const platform::DictionaryFeatureProvider& output) {
    // Type and shape are checked on every prediction, not just on the declared interface, because
    // the loop below relies on there being 32 values.
    const auto value = output.featureValue(name);
    if (!value || value->dataType() != platform::ArrayDataType::float32 || value->shape() != outputShape)
        throw CuaS1FormsError::invalidOutput(name + " must be float32 [1, 32]");
    std::vector<float> values(CuaS1FormsInput::slots);
    for (int i = 0; i < CuaS1FormsInput::slots; ++i) values[i] = static_cast<float>(value->value(i));
    return values;
}

// A choice needs at least two options; the upper bound is the number of slots in the model's
// tensors.
bool validCount(int count) { return count >= 2 && count <= CuaS1FormsManager::maximumOptions; }

}  // namespace

CuaS1FormsError CuaS1FormsError::invalidOptionCount(int count) {
    return {Kind::invalidOptionCount, count, {},
            "CUA-S1-FORMS requires 2\u201332 options; received " + std::to_string(count) + "."};
}

CuaS1FormsError CuaS1FormsError::emptyOption(int index) {
    return {Kind::emptyOption, index, {}, "CUA-S1-FORMS option " + std::to_string(index) + " is empty."};
}

CuaS1FormsError CuaS1FormsError::invalidModel(const std::string& message) {
    return {Kind::invalidModel, 0, message, "Invalid CUA-S1-FORMS model: " + message};
}

CuaS1FormsError CuaS1FormsError::invalidOutput(const std::string& message) {
    return {Kind::invalidOutput, 0, message, "Invalid CUA-S1-FORMS output: " + message};
}

CuaS1FormsError CuaS1FormsError::emptyContext() {
    return {Kind::emptyContext, 0, {}, "CUA-S1-FORMS requires a nonempty context."};
}

// All three tensors start as zeros, so slots past the last option stay empty and masked out
// without further work.
CuaS1FormsInput::CuaS1FormsInput(const std::string& context, const std::vector<std::string>& options)
    : contextIds(contextLength, 0), optionIds(static_cast<std::size_t>(slots) * optionLength, 0), optionMask(slots, 0) {
    if (context.empty()) throw CuaS1FormsError::emptyContext();
    // The count as the error reports it (a count past int's range is reported as that range's end).
    const int count = static_cast<int>(std::min<std::size_t>(options.size(), std::numeric_limits<int>::max()));
    // This must come before the loop, which writes to slot i without a bounds check of its own.
    if (!validCount(count)) throw CuaS1FormsError::invalidOptionCount(count);
    contextWasTruncated = encodeBytes(context, contextLength, contextIds.data());
    for (int i = 0; i < count; ++i) {
        const auto& option = options[i];
        if (option.empty()) throw CuaS1FormsError::emptyOption(i);
        // Options lie one after another at a fixed stride of 96, so option 2 starts at index 192
        // however short options 0 and 1 are.
        if (encodeBytes(option, optionLength, optionIds.data() + static_cast<std::size_t>(i) * optionLength))
            truncatedOptionIndices.push_back(i);
        optionMask[i] = 1;
    }
}

// The checks run from the general to the specific, and each relies on those before it. The fields
// are filled in only after the last one has passed.
CuaS1FormsOutput::CuaS1FormsOutput(const std::vector<float>& allLogits, const std::vector<float>& raw,
                                   int optionCount) {
    const auto slots = static_cast<std::size_t>(CuaS1FormsInput::slots);
    // The count is checked here as well because the iterator arithmetic below would run past the
    // end for a count above 32.
    if (!validCount(optionCount) || allLogits.size() != slots || raw.size() != slots)
        throw CuaS1FormsError::invalidOutput("Unexpected output size");
    const auto finite = [](float v) { return std::isfinite(v); };
    // This has to precede the range check: NaN compares false with both bounds and would slip
    // through it.
    if (!std::all_of(allLogits.begin(), allLogits.end(), finite) || !std::all_of(raw.begin(), raw.end(), finite))
        throw CuaS1FormsError::invalidOutput("Model outputs contain a nonfinite value");
    if (std::any_of(raw.begin(), raw.end(), [](float p) { return p < 0.0f || p > 1.0f; }))
        throw CuaS1FormsError::invalidOutput("Probabilities must be between zero and one");
    // The comparison with zero is exact, so even a tiny rounding residue in a padded slot is an
    // error.
    if (std::any_of(raw.begin() + optionCount, raw.end(), [](float p) { return p != 0.0f; }))
        throw CuaS1FormsError::invalidOutput("Padded options received probability mass");

    logits.assign(allLogits.begin(), allLogits.begin() + optionCount);
    rawProbabilities.assign(raw.begin(), raw.begin() + optionCount);
    // Subtracting the largest logit keeps exp from overflowing. Logits 1000 and 998 become exp(0)
    // = 1 and exp(-2) = 0.135, giving about 0.88 and 0.12, whereas exp(1000) is infinite. The sum
    // is at least 1, so the division below is always defined.
    const double top = *std::max_element(logits.begin(), logits.end());
    std::vector<double> e(logits.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < logits.size(); ++i) sum += e[i] = std::exp(static_cast<double>(logits[i]) - top);
    probabilities.resize(logits.size());
    // The values are narrowed to float before the choice is made, so logits close enough to round
    // to the same probability count as a tie.
    for (std::size_t i = 0; i < logits.size(); ++i) probabilities[i] = static_cast<float>(e[i] / sum);
    // The first of equal values wins.
    selectedIndex = static_cast<int>(std::max_element(probabilities.begin(), probabilities.end()) - probabilities.begin());
}

// Inputs must match exactly, while for outputs only the two named ones are looked up, so a model
// with additional outputs is accepted.
void validateCuaS1FormsModel(const platform::ModelDescription& description) {
    std::set<std::string> names;
    for (const auto& input : description.inputs) names.insert(input.name);
    // Comparing sets makes the declaration order irrelevant and rejects a missing input as well as
    // an extra one.
    if (names != std::set<std::string>{contextName, optionsName, maskName})
        throw CuaS1FormsError::invalidModel("Unexpected input names");
    for (const auto& input : description.inputs) {
        if (input.dataType != platform::ArrayDataType::int32 || input.shape != inputShape(input.name))
            throw CuaS1FormsError::invalidModel("Unexpected shape or type for " + input.name);
    }
    for (const char* name : {"logits", "probabilities"}) {
        const auto* output = description.output(name);
        if (!output || output->dataType != platform::ArrayDataType::float32 || output->shape != outputShape)
            throw CuaS1FormsError::invalidModel(std::string("Unexpected shape or type for ") + name);
    }
}

// Every manager passes through here, whichever loader supplied the model, so score can rely on the
// input names and shapes.
CuaS1FormsManager::CuaS1FormsManager(std::shared_ptr<const platform::NeuralModel> model) : model_(std::move(model)) {
    if (!model_) throw CuaS1FormsError::invalidModel("no model");
    validateCuaS1FormsModel(model_->description());
}

// Cancellation is looked at once, on entry; a request that arrives while waiting for the lock or
// during the prediction does not stop the call.
CuaS1FormsResult CuaS1FormsManager::score(const std::string& context, const std::vector<std::string>& options,
                                          std::stop_token stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
    // Held until the return, so calls on one manager run one after another.
    const std::lock_guard guard(lock_);
    CuaS1FormsInput input(context, options);
    // The cast cannot lose anything: the input's constructor has already limited the size to 2 to
    // 32.
    const auto count = static_cast<int>(options.size());
    // The token vectors are moved out of `input` here. Its truncation flag and indices are not,
    // and are still read at the end.
    const platform::DictionaryFeatureProvider features(
        {{contextName, platform::MultiArray::of(inputShape(contextName), std::move(input.contextIds))},
         {optionsName, platform::MultiArray::of(inputShape(optionsName), std::move(input.optionIds))},
         {maskName, platform::MultiArray::of(inputShape(maskName), std::move(input.optionMask))}});
    // context_ids: int32 [1, 224]; option_ids: int32 [1, 32, 96]; option_mask: int32 [1, 32]
    // -> logits: float32 [1, 32]; probabilities: float32 [1, 32] (0 past the option count).
    const auto output = model_->prediction(features);
    const auto logits = readOutput("logits", output);
    const auto raw = readOutput("probabilities", output);
    CuaS1FormsOutput checked(logits, raw, count);
    CuaS1FormsResult result;
    result.selectedIndex = checked.selectedIndex;
    // The caller's full text is returned, even when only its first 96 bytes were scored.
    result.selectedOption = options[checked.selectedIndex];
    result.probabilities = std::move(checked.probabilities);
    result.rawProbabilities = std::move(checked.rawProbabilities);
    result.logits = std::move(checked.logits);
    result.contextWasTruncated = input.contextWasTruncated;
    result.truncatedOptionIndices = std::move(input.truncatedOptionIndices);
    return result;
}

}  // namespace DuzudAdeve
