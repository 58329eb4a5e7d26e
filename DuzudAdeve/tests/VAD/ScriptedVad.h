/*
 * Stands in for the recurrent detector's network, so that tests can choose the probabilities and
 * watch the state move. The description declares the inputs and the output names, and the
 * responder answers each prediction from a queue while deriving the new hidden state from the one
 * it was given. A caller that feeds each result's state into the next call therefore sees the
 * hidden values rise by one per chunk.
 */
#pragma once
#include <deque>
#include <memory>
#include <mutex>

#include "DuzudAdeve/VAD/VadManager.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace vadtest {

inline platform::ModelDescription vadDescription(const std::vector<std::string>& outputs) {
    platform::ModelDescription description;
    // The audio input's 4160 values are 64 of context followed by a chunk of 4096.
    description.inputs = {{"audio_input", platform::ArrayDataType::float32, {1, 4160}},
                          {"hidden_state", platform::ArrayDataType::float32, {1, 128}},
                          {"cell_state", platform::ArrayDataType::float32, {1, 128}}};
    // Outputs are declared in the order given, which matters to tests that look them up in
    // declaration order.
    for (const auto& name : outputs) description.outputs.push_back({name, platform::ArrayDataType::float32, {-1, -1}});
    return description;
}

// A detector model that answers the probabilities given, in order (then the last one again), and
// states whose first value counts the chunks seen.
inline std::shared_ptr<platform::ScriptedModel> scriptedVad(std::vector<float> probabilities,
                                                            std::vector<std::string> names = {
                                                                "vad_output", "new_hidden_state", "new_cell_state"}) {
    // `names` must hold at least three entries, in the order probability, hidden state, cell
    // state, because the responder indexes them by position.
    auto model = std::make_shared<platform::ScriptedModel>("vad", vadDescription(names));
    // Queue and last value live behind shared pointers, so every copy of the responder advances
    // the same script. {0.1, 0.9} answers 0.1, 0.9, 0.9 and so on; an empty script answers 0.
    auto queue = std::make_shared<std::deque<float>>(probabilities.begin(), probabilities.end());
    auto last = std::make_shared<float>(probabilities.empty() ? 0.0f : probabilities.back());
    model->setResponder([queue, last, names](const platform::FeatureMap& inputs) {
        if (!queue->empty()) {
            *last = queue->front();
            queue->pop_front();
        }
        std::vector<float> hidden(128), cell(128);
        const auto& h = inputs.at("hidden_state");
        for (int i = 0; i < 128; ++i) {
            hidden[i] = static_cast<float>(h.value(i)) + 1.0f;
            // The cell state is the same ramp from 0 to 127 on every call, whatever came in.
            cell[i] = static_cast<float>(i);
        }
        return platform::FeatureMap{{names[0], platform::MultiArray::of({1, 1}, std::vector<float>{*last})},
                                    {names[1], platform::MultiArray::of({1, 128}, hidden)},
                                    {names[2], platform::MultiArray::of({1, 128}, cell)}};
    });
    return model;
}

}  // namespace vadtest
