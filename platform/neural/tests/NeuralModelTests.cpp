#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Processors.h"
#include "platform/process/ChildProcess.h"
#include "platform/neural/NeuralModel.h"
#include "platform/neural/RuntimeLog.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/testing/CompiledCopies.h"


namespace {

using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::FeatureMap;
using platform::MultiArray;
using platform::NeuralError;

const std::filesystem::path kModels = NEURAL_TEST_MODELS;

std::shared_ptr<platform::NeuralModel> load(const std::string& bundle) {
    platform::ModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    return platform::loadModel(kModels / bundle, configuration);
}

DictionaryFeatureProvider features(FeatureMap map) {
    return DictionaryFeatureProvider(std::move(map));
}

void expectValues(const MultiArray& array, const std::vector<double>& expected) {
    ASSERT_EQ(array.count(), static_cast<std::int64_t>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(array.value(static_cast<std::int64_t>(i)), expected[i]) << i;
}

TEST(NeuralModel, BundlesWithInlineOrExternalWeightsComputeTheExpectedNumbers) {
    for (const char* bundle : {"Affine.mlmodelc", "External.mlmodelc"}) {
        auto model = load(bundle);
        EXPECT_EQ(model->name(), bundle);
        auto out = model->prediction(features({{"x", MultiArray::of<float>({2, 2}, {1, 0, 2, 1})}}));
        const MultiArray& y = out.require("y");
        EXPECT_EQ(y.shape(), (MultiArray::Shape{2, 3}));
        EXPECT_TRUE(y.isDense());
        expectValues(y, {1.5, 1.0, 5.0, 6.5, 8.0, 14.0});
    }
}

// What a run of the model test above did under strace: every file it opened to write or create, and every
// connection it asked for, one line each, or why it could not be watched.
struct WatchedRun {
    std::string failure;
    std::vector<std::string> written;
    std::vector<std::string> connected;
};

WatchedRun watchModelRun(const std::filesystem::path& tmp, const std::filesystem::path& home,
                         const std::filesystem::path& traces) {
    WatchedRun run;
    std::string strace;
    for (const char* folder : {"/usr/bin/strace", "/bin/strace"})
        if (::access(folder, X_OK) == 0) strace = folder;
    if (strace.empty()) {
        run.failure = "strace is not installed (scripts/bootstrap installs it)";
        return run;
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Every folder the runtime could write into lies in the empty ones; its telemetry switch is not left
    // to the caller's environment; and the leak checker, which cannot run under a tracer, is off.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const platform::ChildProcess::Environment environment{
        {"TMPDIR", tmp.string()},
        {"HOME", home.string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local" / "share").string()},
        {"XDG_STATE_HOME", (home / ".local" / "state").string()},
        {"ORT_DISABLE_TELEMETRY", "0"},
        {"ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0"}};
    int status = -1;
    try {
        platform::ChildProcess::launch(
            strace,
            {"-ff", "-qq", "-e", "trace=openat,open,creat,connect", "-o", (traces / "trace").string(), self.string(),
             "--gtest_filter=NeuralModel.BundlesWithInlineOrExternalWeightsComputeTheExpectedNumbers"},
            [&status](int waitStatus) { status = waitStatus; }, environment)
            ->waitUntilExit();
    } catch (const std::exception& e) {
        run.failure = std::string("strace could not be started: ") + e.what();
        return run;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.failure = "the watched model test failed (wait status " + std::to_string(status) + ")";
        return run;
    }
    // One file per thread, so no call is split over two lines.
    const std::regex writes(R"re(open(at)?\(.*"([^"]*)".*O_(WRONLY|RDWR|CREAT).*\) = \d+)re");
    const std::regex creates(R"re(^creat\("([^"]*)".*\) = \d+)re");
    std::smatch found;
    for (const auto& file : std::filesystem::directory_iterator(traces)) {
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);) {
            if (std::regex_search(line, found, writes)) {
                // The devices a process writes to anyway (the null device, a terminal).
                if (!found[2].str().starts_with("/dev/")) run.written.push_back(line);
            } else if (std::regex_search(line, found, creates)) {
                run.written.push_back(line);
            } else if (line.starts_with("connect(") && line.find("sun_path=\"/dev/log\"") == std::string::npos) {
                // The system log's socket is this machine's own; anything else is a peer.
                run.connected.push_back(line);
            }
        }
    }
    return run;
}

// The runtime is told, when its environment is made, to keep its telemetry to itself: a model run from
// empty temporary and home folders leaves both empty, writes no file anywhere and connects to nothing.
// Left alone it writes "<TMPDIR>/.ses" and ~/.cache/Microsoft/…/onnxruntime.db and a device id there.
TEST(NeuralModel, TheRuntimeWritesNothingAndSendsNothing) {
    platform::testing::ScratchFolder scratch("neural-telemetry");
    const auto tmp = scratch.path() / "tmp";
    const auto home = scratch.path() / "home";
    std::filesystem::create_directories(tmp);
    std::filesystem::create_directories(home);
    const auto traces = scratch.path() / "traces";
    std::filesystem::create_directories(traces);
    const WatchedRun run = watchModelRun(tmp, home, traces);
    ASSERT_EQ(run.failure, "");
    std::string left;
    for (const auto& folder : {tmp, home})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            left += "\n  " + entry.path().string();
    EXPECT_TRUE(left.empty()) << "the run left behind:" << left;
    std::string written, connected;
    for (const auto& line : run.written) written += "\n  " + line;
    for (const auto& line : run.connected) connected += "\n  " + line;
    EXPECT_TRUE(written.empty()) << "the run wrote:" << written;
    EXPECT_TRUE(connected.empty()) << "the run connected:" << connected;
}

// The maker's metadata comes with the model, through a compiled copy too; a model without any has none.
TEST(NeuralModel, DescriptionCarriesTheModelsMetadata) {
    const std::map<std::string, std::string> written{{"chunk_len", "6"}, {"config", R"({"n_units": 256})"}, {"empty", ""}};
    EXPECT_EQ(load("Affine.mlmodelc")->description().metadata, written);
    const auto compiled = platform::compileModel(kModels / "Affine.mlmodelc");
    EXPECT_EQ(platform::loadModel(compiled)->description().metadata, written);
    std::filesystem::remove_all(compiled.parent_path());
    EXPECT_TRUE(load("Typed.mlmodelc")->description().metadata.empty());
}

// A compiled bundle is a new bundle of the same name that computes the same numbers; a file the
// runtime cannot read fails with the runtime's error, a bundle without one as not found.
TEST(NeuralModel, CompiledBundlesComputeTheSameNumbers) {
    // A bundle whose weights sit in a file beside its model comes out whole: it loads on its own.
    for (const char* bundle : {"Affine.mlmodelc", "External.mlmodelc"}) {
        const auto compiled = platform::compileModel(kModels / bundle);
        EXPECT_EQ(compiled.filename(), bundle);
        EXPECT_NE(compiled.parent_path(), kModels);
        auto model = platform::loadModel(compiled);
        auto out = model->prediction(features({{"x", MultiArray::of<float>({2, 2}, {1, 0, 2, 1})}}));
        expectValues(out.require("y"), {1.5, 1.0, 5.0, 6.5, 8.0, 14.0});
        std::filesystem::remove_all(compiled.parent_path());
    }

    const auto scratch = std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch" / "compile-garbage.mlmodelc";
    std::filesystem::create_directories(scratch);
    std::ofstream(scratch / "model.onnx") << "not a model";
    try {
        platform::compileModel(scratch);
        FAIL() << "a file that is no model compiled";
    } catch (const NeuralError& error) {
        EXPECT_EQ(error.kind(), NeuralError::Kind::loadFailed);
        EXPECT_NE(std::string(error.what()).find("could not be compiled from"), std::string::npos) << error.what();
    }
    std::filesystem::remove_all(scratch);
    try {
        platform::compileModel(scratch);
        FAIL() << "a missing bundle compiled";
    } catch (const NeuralError& error) {
        EXPECT_EQ(error.kind(), NeuralError::Kind::modelNotFound);
    }
}

// A bundle compiled only to be loaded leaves no copy behind, and the model computes without it:
// the session holds every weight, those the copy kept in a file of their own too.
TEST(NeuralModel, ACompiledLoadLeavesNoCopyAndComputesWithoutIt) {
    const platform::testing::CompiledCopies copies;
    platform::ModelConfiguration configuration;
    configuration.intraOpThreads = 1;
    for (const char* bundle : {"Affine.mlmodelc", "External.mlmodelc", "Heavy.mlmodelc"}) {
        SCOPED_TRACE(bundle);
        std::filesystem::path loadedFrom;
        bool ownWeightFile = false;
        auto model = platform::loadCompiledModel(
            kModels / bundle, configuration,
            [&](const std::filesystem::path& compiled, const platform::ModelConfiguration& given) {
                loadedFrom = compiled;
                ownWeightFile = std::filesystem::exists(compiled / "weight.bin");
                EXPECT_EQ(given.intraOpThreads, 1);
                return platform::loadModel(compiled, given);
            });
        EXPECT_TRUE(loadedFrom.string().starts_with(copies.folder().string())) << loadedFrom;
        EXPECT_FALSE(std::filesystem::exists(loadedFrom));
        EXPECT_EQ(copies.left(), "");
        if (std::string(bundle) == "Heavy.mlmodelc") {
            EXPECT_TRUE(ownWeightFile);
            auto out = model->prediction(features({{"x", MultiArray::of<float>({1, 1024}, std::vector<float>(1024, 1.0f))}}));
            std::vector<double> expected(256);
            for (int j = 0; j < 256; ++j) expected[j] = j + 1;
            expectValues(out.require("y"), expected);
        } else {
            auto out = model->prediction(features({{"x", MultiArray::of<float>({2, 2}, {1, 0, 2, 1})}}));
            expectValues(out.require("y"), {1.5, 1.0, 5.0, 6.5, 8.0, 14.0});
        }
    }
    // The runtime's own loader by default.
    EXPECT_EQ(platform::loadCompiledModel(kModels / "Affine.mlmodelc")->name(), "Affine.mlmodelc");
    EXPECT_EQ(copies.left(), "");
}

// Whatever refuses the model, the compiler or the load, the error comes through and no copy is left.
TEST(NeuralModel, ARefusedCompiledLoadLeavesNoCopy) {
    const platform::testing::CompiledCopies copies;
    const platform::testing::ScratchFolder scratch("compile-refused");
    std::filesystem::create_directories(scratch / "Garbage.mlmodelc");
    std::ofstream(scratch / "Garbage.mlmodelc" / "model.onnx") << "not a model";
    struct Case {
        std::filesystem::path bundle;
        NeuralError::Kind kind;
    };
    for (const auto& c : {Case{scratch / "Garbage.mlmodelc", NeuralError::Kind::loadFailed},
                          Case{kModels / "Boolean.mlmodelc", NeuralError::Kind::unsupportedModel},
                          Case{scratch / "Missing.mlmodelc", NeuralError::Kind::modelNotFound}}) {
        SCOPED_TRACE(c.bundle);
        try {
            platform::loadCompiledModel(c.bundle);
            FAIL() << "a refused model loaded";
        } catch (const NeuralError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
        EXPECT_EQ(copies.left(), "");
    }
    // A loader of the caller's that throws.
    EXPECT_THROW(platform::loadCompiledModel(kModels / "Affine.mlmodelc", {},
                                             [](const std::filesystem::path&, const platform::ModelConfiguration&)
                                                 -> std::shared_ptr<platform::NeuralModel> {
                                                 throw std::runtime_error("refused");
                                             }),
                 std::runtime_error);
    EXPECT_EQ(copies.left(), "");
}

TEST(NeuralModel, DescribesItsTensorsWithRunTimeDimensions) {
    auto model = load("Typed.mlmodelc");
    const auto& d = model->description();
    ASSERT_EQ(d.inputs.size(), 3u);
    EXPECT_EQ(*d.input("tokens"), (platform::TensorDescription{"tokens", ArrayDataType::int32, {1, -1}}));
    EXPECT_EQ(*d.input("lengths"), (platform::TensorDescription{"lengths", ArrayDataType::int64, {1}}));
    EXPECT_EQ(*d.input("scale"), (platform::TensorDescription{"scale", ArrayDataType::float16, {1, 3}}));
    EXPECT_EQ(d.output("widened")->dataType, ArrayDataType::float32);
    EXPECT_EQ(d.input("absent"), nullptr);
}

TEST(NeuralModel, IntegerAndHalfTensorsTravelBothWays) {
    auto model = load("Typed.mlmodelc");
    MultiArray scale({1, 3}, ArrayDataType::float16);
    for (int i = 0; i < 3; ++i) scale.setValue(i, 0.25 * (i + 1));
    auto out = model->prediction(features({
        {"tokens", MultiArray::of<std::int32_t>({1, 4}, {5, 6, 7, -1})},
        {"lengths", MultiArray::of<std::int64_t>({1}, {int64_t{1} << 40})},
        {"scale", scale},
        {"unused", MultiArray({9}, ArrayDataType::float32)},  // extra features are ignored
    }));
    EXPECT_EQ(out.require("next").dataType(), ArrayDataType::int32);
    expectValues(out.require("next"), {6, 7, 8, 0});
    EXPECT_EQ(out.require("doubled").dataPointer<std::int64_t>()[0], int64_t{1} << 41);
    expectValues(out.require("widened"), {0.25, 0.5, 0.75});
    EXPECT_EQ(out.featureNames(), (std::set<std::string>{"doubled", "next", "widened"}));
}

TEST(NeuralModel, StateCarriedAsTensorsAccumulatesAcrossPredictions) {
    auto model = load("State.mlmodelc");
    MultiArray state({2, 1, 4}, ArrayDataType::float32);
    const MultiArray x = MultiArray::of<float>({1, 4}, {1, 2, 3, 4});
    for (int step = 0; step < 3; ++step) {
        auto out = model->prediction(features({{"x", x}, {"h_in", state}}));
        state = out.require("h_out");
    }
    expectValues(state, {3, 6, 9, 12, 3, 6, 9, 12});
}

TEST(NeuralModel, MismatchesAreErrorsNamingTheModelAndTensor) {
    auto model = load("Typed.mlmodelc");
    const MultiArray tokens = MultiArray::of<std::int32_t>({1, 2}, {1, 2});
    const MultiArray lengths = MultiArray::of<std::int64_t>({1}, {2});
    const MultiArray scale({1, 3}, ArrayDataType::float16);
    struct Case {
        const char* what;
        FeatureMap inputs;
        NeuralError::Kind kind;
        const char* tensor;
        const char* mentions;
    };
    const Case cases[] = {
        {"missing", {{"tokens", tokens}, {"lengths", lengths}}, NeuralError::Kind::missingInput, "scale", "not given"},
        {"type",
         {{"tokens", MultiArray::of<std::int64_t>({1, 2}, {1, 2})}, {"lengths", lengths}, {"scale", scale}},
         NeuralError::Kind::dataTypeMismatch,
         "tokens",
         "must be int32, got int64"},
        {"half given as float",
         {{"tokens", tokens}, {"lengths", lengths}, {"scale", MultiArray({1, 3}, ArrayDataType::float32)}},
         NeuralError::Kind::dataTypeMismatch,
         "scale",
         "must be float16, got float32"},
        {"rank",
         {{"tokens", MultiArray({2}, ArrayDataType::int32)}, {"lengths", lengths}, {"scale", scale}},
         NeuralError::Kind::shapeMismatch,
         "tokens",
         "must have shape [1, ?], got [2]"},
        {"fixed dimension",
         {{"tokens", tokens}, {"lengths", lengths}, {"scale", MultiArray({1, 4}, ArrayDataType::float16)}},
         NeuralError::Kind::shapeMismatch,
         "scale",
         "must have shape [1, 3], got [1, 4]"},
        // The runtime would abort the process on it.
        {"empty run-time dimension",
         {{"tokens", MultiArray({1, 0}, ArrayDataType::int32)}, {"lengths", lengths}, {"scale", scale}},
         NeuralError::Kind::shapeMismatch,
         "tokens",
         "must not be empty in dimension 1, got [1, 0]"},
    };
    for (const Case& c : cases) {
        try {
            (void)model->prediction(features(c.inputs));
            ADD_FAILURE() << c.what;
        } catch (const NeuralError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what;
            EXPECT_EQ(e.model(), "Typed.mlmodelc") << c.what;
            EXPECT_EQ(e.tensor(), c.tensor) << c.what;
            const std::string text = e.what();
            EXPECT_NE(text.find("Typed.mlmodelc"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("'") + c.tensor + "'"), std::string::npos) << text;
            EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
        }
    }
}

TEST(NeuralModel, RuntimeMessagesGoToOurLogNotToStandardError) {
    ::testing::internal::CaptureStderr();
    auto model = load("Unused.mlmodelc");  // the runtime warns about the initializer nobody reads
    auto out = model->prediction(features({{"x", MultiArray::of<float>({1}, {3})}}));
    const std::string written = ::testing::internal::GetCapturedStderr();
    expectValues(out.require("y"), {3});
    EXPECT_EQ(written.find("nitializer"), std::string::npos) << written;

    using Level = platform::SystemLog::Level;
    const std::vector<Level> levels{Level::debug, Level::info, Level::notice, Level::error, Level::fault};
    for (int severity = 0; severity < 5; ++severity)
        EXPECT_EQ(platform::runtimeMessageLevel(severity), levels[severity]);
}

std::set<pid_t> threadIds() {
    std::set<pid_t> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stoi(task.path().filename().string()));
    return ids;
}

// Clock ticks a thread has run (user and system), or 0 once it has ended.
long threadTicks(pid_t id) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

std::string cpuList(const cpu_set_t& set) {
    std::string cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus += " " + std::to_string(cpu);
    return cpus;
}

// Run in a process of its own, whose first model starts the runtime: what the process's models
// added in threads, where those may run and whether they sleep between calls. Prints each fault
// and returns how many there were.
int checkModelThreads() {
    cpu_set_t all;
    CPU_ZERO(&all);
    ::sched_getaffinity(0, sizeof all, &all);
    // Two processors, when there are more, so a thread that strays has somewhere to go.
    cpu_set_t given;
    CPU_ZERO(&given);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&given) < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &given);

    std::vector<std::string> faults;
    const auto fault = [&](std::string text) { faults.push_back(std::move(text)); };
    std::thread([&] {
        ::sched_setaffinity(0, sizeof given, &given);
        // The heavy model's product is large enough for the runtime to share it out over a pool.
        const auto predict = [](const platform::NeuralModel& model) {
            const bool heavy = model.name() == "Heavy.mlmodelc";
            const MultiArray x = heavy ? MultiArray::of<float>({1, 1024}, std::vector<float>(1024, 0.5f))
                                       : MultiArray::of<float>({2, 2}, {1, 0, 2, 1});
            for (int i = 0; i < 50; ++i) (void)model.prediction(features({{"x", x}}));
        };
        const auto before = threadIds();
        std::vector<std::shared_ptr<platform::NeuralModel>> models;
        models.push_back(platform::loadModel(kModels / "Heavy.mlmodelc"));
        predict(*models.back());
        const auto afterFirst = threadIds();
        for (const char* bundle : {"Affine.mlmodelc", "External.mlmodelc", "Heavy.mlmodelc"}) {
            models.push_back(platform::loadModel(kModels / bundle));
            predict(*models.back());
        }
        const auto afterShared = threadIds();
        platform::ModelConfiguration three;
        three.intraOpThreads = 3;
        models.push_back(platform::loadModel(kModels / "Heavy.mlmodelc", three));
        predict(*models.back());
        const auto afterOwn = threadIds();

        const int shared = platform::sharedModelThreads();
        if (shared != platform::poolThreadCount())
            fault("the shared pool has " + std::to_string(shared) + " threads, where the processors give " +
                  std::to_string(platform::poolThreadCount()) + " whatever the load");
        std::size_t sharedPool = 0, ownPool = 0;
        for (pid_t id : afterFirst) sharedPool += !before.contains(id);
        for (pid_t id : afterOwn) ownPool += !afterShared.contains(id);
        std::printf("shared pool: %d threads, %zu started; own pool of 3: %zu started\n", shared, sharedPool, ownPool);
        // The pool's threads besides the caller, and one the runtime starts for itself when it opens.
        if (sharedPool > static_cast<std::size_t>(shared))
            fault("the first model started " + std::to_string(sharedPool) + " threads, where the shared pool has " +
                  std::to_string(shared) + " with the caller");
        if (afterShared != afterFirst)
            fault("models without a thread count of their own started threads of their own");
#if !defined(__SANITIZE_THREAD__)
        if (ownPool != 2) fault("a model given 3 threads started " + std::to_string(ownPool) + " besides its caller");
#endif

        std::set<pid_t> started;
        for (pid_t id : afterOwn)
            if (!before.contains(id)) started.insert(id);
        for (pid_t id : started) {
            cpu_set_t allowed;
            if (::sched_getaffinity(id, sizeof allowed, &allowed) == 0 && !CPU_EQUAL(&allowed, &given))
                fault("thread " + std::to_string(id) + " may run on" + cpuList(allowed) + ", the process on" +
                      cpuList(given));
        }
        // A pool that spins keeps running for a while after each call; a sleeping one does not run.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        long ticks = 0;
        for (pid_t id : started) ticks -= threadTicks(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (pid_t id : started) ticks += threadTicks(id);
        std::printf("the pools' threads ran %ld ticks while idle\n", ticks);
        if (ticks > ::sysconf(_SC_CLK_TCK) / 10) fault("the pools' threads ran " + std::to_string(ticks) + " ticks idle");
    }).join();
    for (const auto& text : faults) std::fprintf(stderr, "%s\n", text.c_str());
    return static_cast<int>(faults.size());
}

// Every model loaded without a thread count of its own (the package's default configuration) shares one
// pool of the size the processors allow, whose threads keep to the processors the process was given and
// sleep between calls; a model given a count gets a pool of that size. The runtime's default would give
// each model a pool of a thread per core of the machine, pinned one to a core and spinning between calls.
// In a process of its own, where the first model starts the runtime and its pool.
TEST(NeuralModel, ModelsShareOnePoolThatKeepsToTheProcessorsGivenAndSleeps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(checkModelThreads()), ::testing::ExitedWithCode(0), "");
}

TEST(NeuralModel, AbsentOrBrokenModelFilesAreErrors) {
    try {
        (void)platform::loadModel(kModels / "Nowhere.mlmodelc");
        FAIL();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::modelNotFound);
        EXPECT_NE(std::string(e.what()).find("Nowhere.mlmodelc/model.onnx"), std::string::npos) << e.what();
    }

    const auto broken = std::filesystem::path(MIRAVO_BINARY_DIR) / "neural-broken-test" / "Broken.mlmodelc";
    std::filesystem::create_directories(broken);
    std::ofstream(broken / "model.onnx") << "not a model";
    try {
        (void)platform::loadModel(broken);
        FAIL();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::loadFailed);
        EXPECT_EQ(e.model(), "Broken.mlmodelc");
    }
    std::filesystem::remove_all(broken.parent_path());

    EXPECT_EQ(platform::modelFile("/m/Encoder.mlmodelc"), "/m/Encoder.mlmodelc/model.onnx");
    EXPECT_EQ(platform::modelFile(kModels / "smoke.onnx"), kModels / "smoke.onnx");
}

TEST(NeuralModel, OneFunctionOfAMultifunctionBundle) {
    const auto bundle = std::filesystem::path(MIRAVO_BINARY_DIR) / "neural-function-test" / "State.mlmodelc";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(kModels / "Affine.mlmodelc" / "model.onnx", bundle / "prefill.onnx",
                               std::filesystem::copy_options::overwrite_existing);
    platform::ModelConfiguration configuration;
    configuration.functionName = "prefill";
    auto model = platform::loadModel(bundle, configuration);
    expectValues(model->prediction(features({{"x", MultiArray::of<float>({1, 2}, {1, 1})}})).require("y"), {5.5, 6.0, 11.0});
    configuration.functionName = "generate";
    try {
        (void)platform::loadModel(bundle, configuration);
        FAIL();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::modelNotFound);
        EXPECT_NE(std::string(e.what()).find("no function 'generate'"), std::string::npos);
    }
    // Without a function the folder's single model is looked for, and there is none.
    EXPECT_THROW((void)platform::loadModel(bundle), NeuralError);
    std::filesystem::remove_all(bundle.parent_path());
}

TEST(NeuralModel, EveryComputeUnitChoiceLoadsAndRuns) {
    for (auto units : {platform::ComputeUnits::cpuOnly, platform::ComputeUnits::cpuAndGPU, platform::ComputeUnits::all,
                       platform::ComputeUnits::cpuAndNeuralEngine}) {
        platform::ModelConfiguration configuration{units, true, 1};
        auto model = platform::loadModel(kModels / "Affine.mlmodelc", configuration);
        auto out = model->prediction(features({{"x", MultiArray::of<float>({1, 2}, {1, 1})}}));
        expectValues(out.require("y"), {5.5, 6.0, 11.0});
    }
}

TEST(NeuralModel, StridedInputsArePackedAndGiveTheDenseAnswer) {
    auto model = load("Affine.mlmodelc");
    // Two rows of two, each padded to 16 elements.
    std::vector<float> storage(32, 99.0f);
    storage[0] = 1, storage[1] = 0, storage[16] = 2, storage[17] = 1;
    MultiArray x =
        MultiArray::wrap(storage.data(), storage.size() * sizeof(float), {2, 2}, ArrayDataType::float32, {16, 1});
    auto out = model->prediction(features({{"x", x}}));
    expectValues(out.require("y"), {1.5, 1.0, 5.0, 6.5, 8.0, 14.0});
}

TEST(NeuralModel, OutputBackingsReceiveTheResultInPlace) {
    auto model = load("Affine.mlmodelc");
    MultiArray y({2, 3}, ArrayDataType::float32);
    platform::PredictionOptions options;
    options.outputBackings.emplace("y", y);
    auto out = model->prediction(features({{"x", MultiArray::of<float>({2, 2}, {1, 0, 2, 1})}}), options);
    EXPECT_TRUE(out.require("y").sharesBufferWith(y));
    expectValues(y, {1.5, 1.0, 5.0, 6.5, 8.0, 14.0});

    struct Case {
        const char* name;
        MultiArray backing;
        NeuralError::Kind kind;
    };
    const Case cases[] = {
        {"y", MultiArray({2, 3}, ArrayDataType::float16), NeuralError::Kind::dataTypeMismatch},
        {"y", MultiArray({2, 4}, ArrayDataType::float32), NeuralError::Kind::shapeMismatch},
        {"y", MultiArray({3, 3}, ArrayDataType::float32), NeuralError::Kind::predictionFailed},  // N comes from x
        {"z", MultiArray({2, 3}, ArrayDataType::float32), NeuralError::Kind::missingOutput},
    };
    for (const Case& c : cases) {
        platform::PredictionOptions bad;
        bad.outputBackings.emplace(c.name, c.backing);
        try {
            (void)model->prediction(features({{"x", MultiArray::of<float>({2, 2}, {1, 0, 2, 1})}}), bad);
            ADD_FAILURE() << c.name << " " << platform::describeShape(c.backing.shape());
        } catch (const NeuralError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find("Affine.mlmodelc"), std::string::npos) << e.what();
        }
    }
}

TEST(NeuralModel, OutputsOutliveTheModelAndMissingOnesAreNamed) {
    MultiArray y;
    {
        auto model = load("Affine.mlmodelc");
        auto out = model->prediction(features({{"x", MultiArray::of<float>({1, 2}, {0, 0})}}));
        y = out.require("y");
        try {
            (void)out.require("logits");
            FAIL();
        } catch (const NeuralError& e) {
            EXPECT_EQ(e.kind(), NeuralError::Kind::missingOutput);
            EXPECT_EQ(std::string(e.what()), "The prediction of model 'Affine.mlmodelc' holds no output 'logits'.");
        }
    }
    expectValues(y, {0.5, -1.0, 2.0});
}

TEST(NeuralModel, OneSessionServesConcurrentPredictions) {
    auto model = load("Affine.mlmodelc");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const float v = static_cast<float>(t * 100 + i);
                auto out = model->prediction(features({{"x", MultiArray::of<float>({1, 2}, {v, 0})}}));
                if (out.require("y").value(2) != 3.0 * v + 2.0) ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace

namespace {

MultiArray halfRow(std::initializer_list<float> values) {
    MultiArray row({1, static_cast<std::int64_t>(values.size())}, ArrayDataType::float16);
    std::int64_t i = 0;
    for (float v : values) row.setValue(i++, v);
    return row;
}

MultiArray position(std::int64_t row) {
    return MultiArray::of<std::int64_t>({1, 1}, {row});
}

}  // namespace

// The runtime writes the state output into the very buffer the state input reads: the buffer keeps
// its address, holds every update, and the state output is not among the results.
TEST(ModelState, UpdatesLandInPlaceInTheBoundBuffer) {
    auto model = load("Cache.mlmodelc");
    platform::ModelState state = model->makeState();
    ASSERT_EQ(state.pairs().size(), 1u);
    EXPECT_EQ(state.pairs()[0], (platform::TensorDescription{"cache", ArrayDataType::float16, {8, 4}}));
    const MultiArray cache = state.buffer("cache");
    const void* address = cache.data();

    auto first = model->prediction(features({{"pos", position(2)}, {"x", halfRow({1, 2, 3, 4})}}), state);
    expectValues(first.require("total"), {1, 2, 3, 4});
    auto second = model->prediction(features({{"pos", position(7)}, {"x", halfRow({0.5, 0.5, 0.5, -4})}}), state);
    expectValues(second.require("total"), {1.5, 2.5, 3.5, 0});
    EXPECT_EQ(second.featureNames(), (std::set<std::string>{"total"}));

    EXPECT_EQ(state.buffer("cache").data(), address);
    EXPECT_EQ(cache.value(std::vector<std::int64_t>{2, 3}), 4.0);
    EXPECT_EQ(cache.value(std::vector<std::int64_t>{7, 0}), 0.5);
    EXPECT_EQ(cache.value(std::vector<std::int64_t>{0, 0}), 0.0);

    // Seeding the buffer from outside is what the next prediction reads.
    cache.setValue(std::vector<std::int64_t>{5, 1}, 8.0);
    auto third = model->prediction(features({{"pos", position(0)}, {"x", halfRow({0, 0, 0, 0})}}), state);
    expectValues(third.require("total"), {1.5, 10.5, 3.5, 0});
}

// Another function of the bundle that declares the same pairs takes the state; one whose pair
// differs is refused naming the pair, and so is a model whose own pair is inconsistent.
TEST(ModelState, StateIsSharedByModelsDeclaringTheSamePairsOnly) {
    auto writer = load("Cache.mlmodelc");
    auto reader = load("CacheReader.mlmodelc");
    platform::ModelState state = writer->makeState();
    (void)writer->prediction(features({{"pos", position(3)}, {"x", halfRow({9, 8, 7, 6})}}), state);
    auto read = reader->prediction(features({{"pos", position(3)}}), state);
    expectValues(read.require("row"), {9, 8, 7, 6});
    expectValues(state.buffer("cache").view(12, {4}), {9, 8, 7, 6});

    auto expectRefused = [](auto call, NeuralError::Kind kind, const std::string& model, const std::string& mentions) {
        try {
            call();
            ADD_FAILURE() << mentions;
        } catch (const NeuralError& e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
            EXPECT_EQ(e.model(), model) << e.what();
            EXPECT_EQ(e.tensor(), "cache") << e.what();
            EXPECT_NE(std::string(e.what()).find(mentions), std::string::npos) << e.what();
        }
    };
    expectRefused([&] { (void)load("Wider.mlmodelc")->prediction(features({}), state); },
                  NeuralError::Kind::shapeMismatch, "Wider.mlmodelc",
                  "state 'cache' is float16 [8, 5], the state of model 'Cache.mlmodelc' holds float16 [8, 4]");
    expectRefused([&] { (void)load("Mismatched.mlmodelc")->makeState(); }, NeuralError::Kind::dataTypeMismatch,
                  "Mismatched.mlmodelc", "state 'cache' is float16 but its output 'cache_out' is float32");
    platform::ModelState wide = load("Wider.mlmodelc")->makeState();
    expectRefused([&] { (void)reader->prediction(features({{"pos", position(0)}}), wide); },
                  NeuralError::Kind::shapeMismatch, "CacheReader.mlmodelc", "holds float16 [8, 5]");

    // h_in/h_out is not a pair by the "_out" rule: the model has no state.
    try {
        (void)load("State.mlmodelc")->makeState();
        ADD_FAILURE();
    } catch (const NeuralError& e) {
        EXPECT_EQ(e.kind(), NeuralError::Kind::unsupportedModel);
        EXPECT_NE(std::string(e.what()).find("declares no state"), std::string::npos) << e.what();
    }
    EXPECT_THROW((void)state.buffer("cache_out"), NeuralError);
}
