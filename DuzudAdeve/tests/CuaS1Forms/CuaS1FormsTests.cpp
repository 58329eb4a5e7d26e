// The option scorer without a real model: the byte encoding and its check order, the interface check,
// the output rules, scoring on a scripted model, and package preparation on folders with links.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/src/ASR/CuaS1Forms/CuaS1FormsInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::TensorDescription;
namespace fs = std::filesystem;

// The scorer's error the call throws (a test failure, thrown on, when it throws none).
template <class F>
CuaS1FormsError errorOf(F&& call) {
    // value() is what stops a call that throws nothing: there is no error to return, so the test
    // ends here instead of comparing a made-up one.
    return DuzudAdeve::testing::thrownBy<CuaS1FormsError>(std::forward<F>(call)).value();
}

// The texts are distinct and nonempty, so a request built from them can be refused for its count
// but not for an empty option.
std::vector<std::string> options(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("option " + std::to_string(i));
    return out;
}

TEST(CuaS1FormsInput, BytesBecomeTokensAndLongTextsAreCutAndListed) {
    // Four options, one for each concern: a two-byte letter, a lone blank, one byte over the
    // 96-byte limit and exactly at it.
    const CuaS1FormsInput input("A", {"\u00e9", " ", std::string(97, 'x'), std::string(96, 'y')});
    // A token is the byte value plus one, which keeps 0 free for padding: 'A' is 65, so 66. The
    // two UTF-8 bytes of the accented letter, 195 and 169, become 196 and 170 below.
    EXPECT_EQ(input.contextIds[0], 66);
    EXPECT_TRUE(std::all_of(input.contextIds.begin() + 1, input.contextIds.end(), [](int v) { return v == 0; }));
    EXPECT_EQ(input.optionIds[0], 196);
    EXPECT_EQ(input.optionIds[1], 170);
    EXPECT_EQ(input.optionIds[2], 0);
    // Option ids lie in one flat array, 96 slots to an option, so option k starts at k * 96. The
    // blank is byte 32 at the start of option 1, hence 33 at index 96.
    EXPECT_EQ(input.optionIds[96], 33) << "a blank is not empty and never trimmed";
    // Index 287 is the last slot of option 2. It holds an 'x', so the cut drops the 97th byte and
    // keeps the 96 before it.
    EXPECT_EQ(input.optionIds[2 * 96 + 95], 'x' + 1);
    EXPECT_EQ(input.optionIds[3 * 96 + 95], 'y' + 1);
    EXPECT_EQ(input.truncatedOptionIndices, std::vector<int>{2}) << "97 bytes are cut, 96 are not";
    // The mask has a slot for each of the 32 possible options, and the ones must match the options
    // given, here four.
    EXPECT_EQ(input.optionMask, (std::vector<std::int32_t>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The array keeps its full size of 3072 whatever the number of options, because the model's
    // input shape is fixed.
    EXPECT_EQ(input.optionIds.size(), 32u * 96u);
    EXPECT_FALSE(input.contextWasTruncated);

    EXPECT_FALSE(CuaS1FormsInput(std::string(224, 'c'), options(2)).contextWasTruncated);
    // 225 bytes against a limit of 224. The 'd' is the byte that falls off, so the last slot must
    // still show a 'c'.
    const CuaS1FormsInput cut(std::string(224, 'c') + "d", options(2));
    EXPECT_TRUE(cut.contextWasTruncated);
    EXPECT_EQ(cut.contextIds.back(), 'c' + 1) << "only the first 224 bytes";
    // A cut may split a character: its first byte stays.
    const CuaS1FormsInput split(std::string(223, 'c') + "\u00e9", options(2));
    // 223 letters leave one slot, which takes byte 195 of the accented letter as 196; its second
    // byte, 169, is dropped. The limit counts bytes, not characters.
    EXPECT_EQ(split.contextIds.back(), 196);
    EXPECT_TRUE(split.contextWasTruncated);
}

TEST(CuaS1FormsInput, RequestsAreRefusedInTheirOrder) {
    // A case may break several rules at once; the expected error then shows which check runs
    // first.
    struct Case {
        const char* what;
        std::string context;
        std::vector<std::string> options;
        CuaS1FormsError expected;
        std::string description;
    };
    // The order is context, then option count, then option texts. In the first row both the
    // context and the count are wrong, and the context is reported. In the last, options 1 and 2
    // are both empty, and the lower zero-based index is reported.
    const std::vector<Case> cases{
        {"empty context before a wrong count", "", options(1), CuaS1FormsError::emptyContext(),
         "CUA-S1-FORMS requires a nonempty context."},
        {"one option", "c", options(1), CuaS1FormsError::invalidOptionCount(1),
         "CUA-S1-FORMS requires 2\u201332 options; received 1."},
        {"33 options", "c", options(33), CuaS1FormsError::invalidOptionCount(33),
         "CUA-S1-FORMS requires 2\u201332 options; received 33."},
        {"second option empty", "c", {"a", "", ""}, CuaS1FormsError::emptyOption(1),
         "CUA-S1-FORMS option 1 is empty."},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { CuaS1FormsInput(c.context, c.options); });
        EXPECT_EQ(error, c.expected) << c.what;
        EXPECT_EQ(error.errorDescription(), c.description) << c.what;
    }
    // The upper bound itself is accepted; the lower bound of 2 is covered by the encoding test
    // above.
    EXPECT_NO_THROW(CuaS1FormsInput("c", options(32)));
}

// Fills a short list up to the model's 32 slots. A fill other than 0 puts visible values in the
// padded slots, to show whether they leak into a result.
std::vector<float> padded(std::vector<float> live, float fill = 0.0f) {
    live.resize(32, fill);
    return live;
}

TEST(CuaS1FormsOutput, RulesAreCheckedInOrder) {
    // Inputs are built from one valid set by small changes. Those with two faults, overOneAndNan
    // and negativeAndPadded, pin the order of the checks.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto fine = padded({0.5f, 0.25f, 0.25f});
    auto nanPadded = padded({1, 1, 1});
    // Slot 20 is far past the three live options, so the finite check has to cover all 32 slots
    // and not just the live ones.
    nanPadded[20] = nan;
    auto massInSlot5 = fine;
    massInSlot5[5] = 0.1f;
    auto overOne = fine;
    // The nearest float to this literal is the first one above 1, so the range check allows no
    // rounding tolerance.
    overOne[0] = 1.0000001f;
    auto overOneAndNan = overOne;
    overOneAndNan[31] = nan;
    auto negativeAndPadded = massInSlot5;
    negativeAndPadded[1] = -0.1f;
    struct Case {
        const char* what;
        std::vector<float> logits;
        std::vector<float> probabilities;
        int count;
        std::string message;
    };
    // The order shown is sizes and count, then finite values, then the range 0 to 1, then mass in
    // padded slots. The row with a count of 1 has arrays of the right length, so the count alone
    // causes its refusal.
    const std::vector<Case> cases{
        {"31 logits", std::vector<float>(31, 0.0f), fine, 3, "Unexpected output size"},
        {"a count of 1", padded({1}), padded({1}), 1, "Unexpected output size"},
        {"NaN logit in a padded slot", nanPadded, fine, 3, "Model outputs contain a nonfinite value"},
        {"non-finite before range", padded({1, 1, 1}), overOneAndNan, 3, "Model outputs contain a nonfinite value"},
        {"1.0000001", padded({1, 1, 1}), overOne, 3, "Probabilities must be between zero and one"},
        {"range before padded mass", padded({1, 1, 1}), negativeAndPadded, 3,
         "Probabilities must be between zero and one"},
        {"mass in slot 5 for 3 options", padded({1, 1, 1}), massInSlot5, 3,
         "Padded options received probability mass"},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { CuaS1FormsOutput(c.logits, c.probabilities, c.count); });
        EXPECT_EQ(error, CuaS1FormsError::invalidOutput(c.message)) << c.what;
        EXPECT_EQ(error.errorDescription(), "Invalid CUA-S1-FORMS output: " + c.message) << c.what;
    }
}

TEST(CuaS1FormsOutput, TheChoiceFollowsTheSoftmaxOfTheLogitsNotTheModelsProbabilities) {
    // The model's own probabilities favour the last option; they are passed through, not followed.
    const CuaS1FormsOutput output(padded({2, 2, 1}, 7.0f), padded({0.1f, 0.1f, 0.8f}), 3);
    ASSERT_EQ(output.probabilities.size(), 3u);
    // Softmax over 2, 2, 1: relative to the largest, the weights are 1, 1 and 0.3679, with a sum
    // of 2.3679. That gives 0.4223 twice and 0.1554. Had the padded logits of 7 taken part, they
    // would have outweighed all three.
    EXPECT_NEAR(output.probabilities[0], 0.4223, 1e-4);
    EXPECT_NEAR(output.probabilities[1], 0.4223, 1e-4);
    EXPECT_NEAR(output.probabilities[2], 0.1554, 1e-4);
    EXPECT_EQ(output.selectedIndex, 0) << "equal values: the lowest index";
    EXPECT_EQ(output.logits, (std::vector<float>{2, 2, 1})) << "padded logits are left out";
    EXPECT_EQ(output.rawProbabilities, (std::vector<float>{0.1f, 0.1f, 0.8f}));
    // Large logits do not overflow.
    const CuaS1FormsOutput large(padded({1000, 1001}), padded({0.5f, 0.5f}), 2);
    // exp(1000) is infinite even in double precision, so exponentiating the raw logits would give
    // NaN. Relative to the largest logit the weights are 0.3679 and 1, and 1 / 1.3679 is 0.7311.
    EXPECT_EQ(large.selectedIndex, 1);
    EXPECT_NEAR(large.probabilities[1], 0.7311, 1e-4);
}

// The description the manager accepts as it stands. Tests alter their own copy of it, so a refusal
// comes from that change alone.
platform::ModelDescription interface() {
    using platform::ArrayDataType;
    return {{{"context_ids", ArrayDataType::int32, {1, 224}},
             {"option_ids", ArrayDataType::int32, {1, 32, 96}},
             {"option_mask", ArrayDataType::int32, {1, 32}}},
            {{"logits", ArrayDataType::float32, {1, 32}}, {"probabilities", ArrayDataType::float32, {1, 32}}},
            {}};
}

TEST(CuaS1FormsManager, TheModelsInterfaceIsCheckedExactly) {
    struct Case {
        const char* what;
        // Edits a valid description in place; the message tells which check should notice it.
        std::function<void(platform::ModelDescription&)> change;
        std::string message;
    };
    // Inputs are first compared as a set of names, so one too many and one too few give the same
    // message. A missing output has no message of its own: it is reported as a wrong shape or type
    // under its name.
    const std::vector<Case> cases{
        {"an extra input", [](auto& d) { d.inputs.push_back({"temperature", ArrayDataType::float32, {1}}); },
         "Unexpected input names"},
        {"a missing input", [](auto& d) { d.inputs.pop_back(); }, "Unexpected input names"},
        {"option_ids [1, 32, 128]", [](auto& d) { d.inputs[1].shape = {1, 32, 128}; },
         "Unexpected shape or type for option_ids"},
        {"an int64 input", [](auto& d) { d.inputs[0].dataType = ArrayDataType::int64; },
         "Unexpected shape or type for context_ids"},
        {"a dimension chosen at run time", [](auto& d) { d.inputs[2].shape = {-1, 32}; },
         "Unexpected shape or type for option_mask"},
        {"logits as float16", [](auto& d) { d.outputs[0].dataType = ArrayDataType::float16; },
         "Unexpected shape or type for logits"},
        {"a missing output", [](auto& d) { d.outputs.pop_back(); }, "Unexpected shape or type for probabilities"},
        {"a missing logits output before its probabilities",
         [](auto& d) {
             // After the erase, index 0 is the former second output, which then gets a wrong shape
             // too. With both outputs at fault, logits must be the one named.
             d.outputs.erase(d.outputs.begin());
             d.outputs[0].shape = {32};
         },
         "Unexpected shape or type for logits"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that changes do not add up.
        auto description = interface();
        c.change(description);
        const auto model = std::make_shared<platform::ScriptedModel>("cua", description);
        EXPECT_EQ(errorOf([&] { CuaS1FormsManager manager(model); }), CuaS1FormsError::invalidModel(c.message))
            << c.what;
    }
    auto extraOutput = interface();
    // Outputs are looked up by name and may have company, unlike inputs, where an extra one is
    // refused above.
    extraOutput.outputs.push_back({"hidden", ArrayDataType::float32, {1, 8}});
    EXPECT_NO_THROW(CuaS1FormsManager(std::make_shared<platform::ScriptedModel>("cua", extraOutput)))
        << "further outputs are ignored";
}

TEST(CuaS1FormsManager, ScoresThroughTheModelAndStaysUsableAfterAFailure) {
    auto model = std::make_shared<platform::ScriptedModel>("cua", interface());
    // Builds a well-shaped answer from the live values and pads both arrays to 32 with zeros.
    const auto answer = [](std::vector<float> logits, std::vector<float> probabilities) {
        return FeatureMap{{"logits", MultiArray::of<float>({1, 32}, padded(std::move(logits)))},
                          {"probabilities", MultiArray::of<float>({1, 32}, padded(std::move(probabilities)))}};
    };
    // Answers are used up in this order, one for each prediction. The first has 0.2 in slot 2,
    // which is padding when two options are asked; the second suits three options; the third has
    // logits of the wrong shape; the fourth is good again.
    model->enqueueOutputs(answer({1, 3}, {0.5f, 0.3f, 0.2f}));
    model->enqueueOutputs(answer({1, 3, 2}, {0.2f, 0.5f, 0.3f}));
    model->enqueueOutputs(FeatureMap{{"logits", MultiArray::of<float>({32}, padded({}))},
                                     {"probabilities", MultiArray::of<float>({1, 32}, padded({}))}});
    model->enqueueOutputs(answer({0, 1}, {0.3f, 0.7f}));
    CuaS1FormsManager manager(model);

    std::stop_source stopped;
    // Stopped before the call, so the manager must look at the token before it runs the model.
    stopped.request_stop();
    EXPECT_THROW(manager.score("context", {"a", "b"}, stopped.get_token()), platform::CancellationError);
    EXPECT_THROW(manager.score("", {"a", "b"}), CuaS1FormsError);
    // This also keeps the queue in step: had either call reached the model, the answers below
    // would go to the wrong requests.
    EXPECT_EQ(model->predictionCount(), 0u) << "cancelled or refused before any prediction";

    EXPECT_EQ(errorOf([&] { manager.score("context", {"a", "b"}); }),
              CuaS1FormsError::invalidOutput("Padded options received probability mass"));
    // 100 bytes is over the option limit of 96, and the 300-byte context is over 224, so both
    // kinds of truncation must come through in the result.
    const std::string longOption(100, 'o');
    const auto result = manager.score(std::string(300, 'c'), {"first", longOption, "third"});
    EXPECT_EQ(result.selectedIndex, 1);
    // The selected option is the caller's whole text, not the 96 bytes the model saw.
    EXPECT_EQ(result.selectedOption, longOption);
    EXPECT_EQ(result.logits, (std::vector<float>{1, 3, 2}));
    EXPECT_EQ(result.rawProbabilities, (std::vector<float>{0.2f, 0.5f, 0.3f}));
    // Softmax of 1, 3, 2: the weights relative to the largest are 0.1353, 1 and 0.3679, and 1 /
    // 1.5032 is 0.6652. The model's own value for this option was 0.5.
    EXPECT_NEAR(result.probabilities[1], 0.6652, 1e-4);
    EXPECT_TRUE(result.contextWasTruncated);
    EXPECT_EQ(result.truncatedOptionIndices, std::vector<int>{1});

    const auto inputs = model->recordedInputs();
    // The call whose output was refused still ran a prediction, so it is recorded first and the
    // successful one sits at index 1.
    ASSERT_EQ(inputs.size(), 2u);
    const auto& sent = inputs[1];
    EXPECT_EQ(sent.at("option_ids").shape(), (MultiArray::Shape{1, 32, 96}));
    // Index 96 is the first byte of option 1, the long one.
    EXPECT_EQ(sent.at("option_ids").value(96), 'o' + 1);
    // Slot 2 belongs to the third option and slot 3 is the first padded one.
    EXPECT_EQ(sent.at("option_mask").value(2), 1.0);
    EXPECT_EQ(sent.at("option_mask").value(3), 0.0);
    EXPECT_EQ(sent.at("context_ids").value(223), 'c' + 1);

    // Takes the third answer. It has 32 logits, but as [32] and not [1, 32], so the shape is
    // checked and not just the number of values.
    EXPECT_EQ(errorOf([&] { manager.score("context", {"a", "b"}); }),
              CuaS1FormsError::invalidOutput("logits must be float32 [1, 32]"));
    EXPECT_EQ(manager.score("context", {"a", "b"}).selectedOption, "b") << "usable after failed calls";
}

// A package folder: "model.onnx" and "weights/weight.bin" written as real files.
fs::path writePackage(const fs::path& at) {
    writeFile(at / "model.onnx", "graph");
    writeFile(at / "weights" / "weight.bin", "weights");
    return at;
}

// The existence test must come first, since is_empty throws for a path that is not there.
bool emptyOrMissing(const fs::path& folder) { return !fs::exists(folder) || fs::is_empty(folder); }

TEST(CuaS1FormsPackage, APackageWithoutLinksIsCompiledWhereItIsEvenThroughALinkedPath) {
    ScratchFolder scratch{"cuas1forms-plain"};
    const auto package = writePackage(scratch / "real" / "scorer.mlpackage");
    const auto temporary = scratch / "cache";
    const auto plain = CuaS1FormsPackage::prepare(package, temporary);
    // Compared in canonical form because the scratch folder may itself lie beneath a link.
    EXPECT_EQ(plain.url, fs::canonical(package));
    EXPECT_FALSE(plain.temporaryDirectory);
    fs::create_directory_symlink(scratch / "real", scratch / "linked");
    // The link is above the package and not inside it, so no copy is needed. The trailing slash
    // must not change the result either.
    const auto throughLink = CuaS1FormsPackage::prepare(scratch / "linked" / "scorer.mlpackage/", temporary);
    EXPECT_EQ(throughLink.url, fs::canonical(package)) << "the package's own path is resolved";
    EXPECT_FALSE(throughLink.temporaryDirectory);
    EXPECT_FALSE(fs::exists(temporary)) << "nothing made";
    EXPECT_EQ(readFile(package / "weights" / "weight.bin"), "weights") << "nothing removed";
}

TEST(CuaS1FormsPackage, LinksAreResolvedIntoAFreshCopy) {
    ScratchFolder scratch{"cuas1forms-links"};
    const auto package = writePackage(scratch / "scorer.mlpackage");
    writeFile(scratch / "elsewhere" / "big.bin", "linked weights");
    fs::remove(package / "weights" / "weight.bin");
    // The link and its target have different names, which shows below whose name the copy takes.
    fs::create_symlink(scratch / "elsewhere" / "big.bin", package / "weights" / "weight.bin");
    writeFile(scratch / "sibling" / "note.txt", "shared");
    // A relative target counts from the folder that holds the link, here the package, so this and
    // the absolute link below reach the same folder.
    fs::create_directory_symlink("../sibling", package / "first");
    // Reaching one folder twice side by side is not a cycle, so a check that merely remembers
    // visited folders would wrongly refuse this package.
    fs::create_directory_symlink(scratch / "sibling", package / "second");
    const auto temporary = scratch / "cache" / "DuzudAdeve";

    const auto prepared = CuaS1FormsPackage::prepare(package, temporary);
    ASSERT_TRUE(prepared.temporaryDirectory);
    // The layout is the temporary root, then a folder named by a UUID, then the package under its
    // own name. The caller gets the UUID folder as well as the package path.
    EXPECT_EQ(prepared.temporaryDirectory->parent_path(), temporary);
    EXPECT_TRUE(platform::UUID::parse(prepared.temporaryDirectory->filename().string()));
    EXPECT_EQ(prepared.url, *prepared.temporaryDirectory / "scorer.mlpackage");
    const auto weight = prepared.url / "weights" / "weight.bin";
    EXPECT_FALSE(fs::is_symlink(weight));
    EXPECT_EQ(readFile(weight), "linked weights") << "the link's name, the target's content";
    for (const char* copy : {"first", "second"}) {
        EXPECT_FALSE(fs::is_symlink(prepared.url / copy)) << copy;
        EXPECT_EQ(readFile(prepared.url / copy / "note.txt"), "shared") << "one sibling copied twice";
    }
    EXPECT_EQ(readFile(prepared.url / "model.onnx"), "graph");
    EXPECT_TRUE(fs::is_symlink(package / "weights" / "weight.bin")) << "the caller's package is untouched";

    // Each preparation has its own folder.
    const auto again = CuaS1FormsPackage::prepare(package, temporary);
    EXPECT_NE(again.temporaryDirectory, prepared.temporaryDirectory);
}

TEST(CuaS1FormsPackage, ALinkBackToAnEnclosingFolderIsACycleAndLeavesNoCopy) {
    ScratchFolder scratch{"cuas1forms-cycle"};
    const auto package = writePackage(scratch / "scorer.mlpackage");
    // The link leads from inside the package back to its top, so following it would copy
    // weights/root/weights/root and so on without end.
    fs::create_directory_symlink(package, package / "weights" / "root");
    const auto temporary = scratch / "cache";
    EXPECT_EQ(errorOf([&] { CuaS1FormsPackage::prepare(package, temporary); }),
              CuaS1FormsError::invalidModel("Package contains a symbolic-link cycle"));
    // Passes whether the root was never made or was made and emptied.
    EXPECT_TRUE(emptyOrMissing(temporary)) << "the UUID folder is removed";
}

TEST(CuaS1FormsModels, LocationsOtherThanLocalBundlesAndPackagesAreRefused) {
    ScratchFolder scratch{"cuas1forms-locations"};
    ::DuzudAdeve::testing::ScopedEnv cache("XDG_CACHE_HOME", (scratch / "cache").c_str());
    // Runs a location that must be refused through the public entry and returns the error's text.
    const auto text = [](const std::string& location) {
        return errorOf([&] { CuaS1FormsModels::fromLocation(location, platform::ComputeUnits::all); }).message();
    };
    EXPECT_EQ(text("https://example.invalid/scorer.mlpackage"), "A local file URL is required");
    // The extension is an accepted one, so the refusal rests on the scheme, which is checked
    // before the extension.
    EXPECT_EQ(text("ftp://host/scorer.mlmodelc"), "A local file URL is required");
    // The file exists, so the refusal is for its extension and not for a missing file.
    writeFile(scratch / "scorer.mlmodel", "graph");
    EXPECT_EQ(text((scratch / "scorer.mlmodel").string()), "Expected a .mlpackage or .mlmodelc URL");
    // The extension is compared with case, so a complete package in capitals is refused, both as a
    // plain path and as a file URL.
    const auto capitals = writePackage(scratch / "scorer.MLPACKAGE");
    EXPECT_EQ(text(capitals.string()), "Expected a .mlpackage or .mlmodelc URL");
    EXPECT_EQ(text("file://" + platform::percentEncodedPath(capitals.string())), "Expected a .mlpackage or .mlmodelc URL");
    // A file URL is percent-decoded, so %20 becomes a blank, while a plain path is taken as it is
    // and may stay relative.
    EXPECT_EQ(CuaS1FormsModels::localPath("file:///models/a%20b.mlmodelc"), fs::path("/models/a b.mlmodelc"));
    EXPECT_EQ(CuaS1FormsModels::localPath("relative/a.mlmodelc"), fs::path("relative/a.mlmodelc"));
    // The root follows XDG_CACHE_HOME, which the test points into its scratch folder above.
    EXPECT_EQ(CuaS1FormsModels::temporaryRoot(), scratch / "cache" / "DuzudAdeve");
}

TEST(CuaS1FormsModels, AGivenModelsRootMustBeAbsolute) {
    // A config with no root given is valid; the rule applies once a path is set.
    EXPECT_NO_THROW(CuaS1FormsConfig{}.validate());
    EXPECT_THROW((CuaS1FormsConfig{fs::path("relative/models")}.validate()), ASRError);
}

}  // namespace
