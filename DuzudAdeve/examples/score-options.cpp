// Picking the option that fits a context, as a library user would:
//
//   score-options [--model BUNDLE.mlmodelc|PACKAGE.mlpackage] --context TEXT OPTION OPTION [OPTION ...]
//
// without --model fetches the option scorer through the hub (progress on standard error). Prints one
// line per option: a "*" before the chosen one, then the probability the choice follows, the model's
// own probability and the option; then a line for each text that was too long and was cut.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CuaS1Forms/CuaS1FormsFamily.h"

using namespace DuzudAdeve;

namespace {

int usage() {
    std::cerr << "usage: score-options [--model BUNDLE.mlmodelc|PACKAGE.mlpackage] --context TEXT OPTION OPTION "
                 "[OPTION ...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string model;
    std::string context;
    bool haveContext = false;
    std::vector<std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--model" || argument == "--context") && i + 1 < argc) {
            (argument == "--model" ? model : context) = argv[++i];
            haveContext = haveContext || argument == "--context";
        } else if (argument.starts_with("--")) {
            return usage();
        } else {
            options.push_back(argument);
        }
    }
    if (!haveContext) return usage();
    try {
        std::unique_ptr<CuaS1FormsManager> scorer;
        if (model.empty()) {
            CuaS1FormsFamilyOptions family;
            family.progressHandler = [](const DownloadProgress& progress) {
                std::fprintf(stderr, "\rdownloading the model: %3.0f%%", progress.fractionCompleted * 100);
            };
            scorer = makeCuaS1FormsFamily(family);
            std::fprintf(stderr, "\n");
        } else {
            scorer = CuaS1FormsManager::loadFrom(model);
        }
        const auto result = scorer->score(context, options);
        for (std::size_t i = 0; i < options.size(); ++i) {
            std::printf("%s %.4f (model %.4f) %s\n", static_cast<int>(i) == result.selectedIndex ? "*" : " ",
                        result.probabilities[i], result.rawProbabilities[i], options[i].c_str());
        }
        if (result.contextWasTruncated)
            std::printf("context cut to its first %d bytes\n", CuaS1FormsManager::contextByteLimit);
        for (int index : result.truncatedOptionIndices)
            std::printf("option %d cut to its first %d bytes\n", index, CuaS1FormsManager::optionByteLimit);
    } catch (const std::exception& error) {
        std::cerr << "score-options: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
