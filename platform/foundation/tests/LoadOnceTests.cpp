/*
 * Checks that concurrent callers share one load and that a failed load can be tried again. A gated
 * loader signals when its first load has begun and then blocks, so the tests can start more
 * callers before opening the gate. Results are read after the threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/LoadOnce.h"

namespace {

struct Engine {
    int serial;
};

// A loader that waits at a gate, so callers can arrive while a load is under way.
struct GatedLoader {
    std::atomic<int> loads{0};
    std::atomic<bool> fails{false};
    std::promise<void> entered;
    std::shared_future<void> release;

    std::shared_ptr<Engine> operator()() {
        const int serial = ++loads;
        // A promise can be set only once, so just the first load signals; a second set_value would
        // throw.
        if (serial == 1) entered.set_value();
        release.wait();
        if (fails) throw std::runtime_error("load failed");
        return std::make_shared<Engine>(Engine{serial});
    }
};

TEST(LoadOnce, CallersDuringALoadShareItsEngine) {
    GatedLoader loader;
    std::promise<void> open;
    // The gate has to be in place before the first get(), because the loader waits on it.
    loader.release = open.get_future().share();
    platform::LoadOnce<Engine> once([&] { return loader(); });
    EXPECT_EQ(once.loaded(), nullptr);

    // Each thread writes its own slot, so the vector needs no lock.
    std::vector<std::shared_ptr<Engine>> got(4);
    std::vector<std::thread> callers;
    callers.emplace_back([&] { got[0] = once.get(); });
    // Once this returns, the first caller is inside the loader, so the callers started next cannot
    // be the ones who began the load.
    loader.entered.get_future().wait();
    for (int i = 1; i < 4; ++i) callers.emplace_back([&, i] { got[i] = once.get(); });
    open.set_value();
    for (auto& caller : callers) caller.join();

    EXPECT_EQ(loader.loads, 1);
    for (const auto& engine : got) EXPECT_EQ(engine, got[0]);
    EXPECT_EQ(once.loaded(), got[0]);
    EXPECT_EQ(once.get(), got[0]);
    EXPECT_EQ(loader.loads, 1);
}

TEST(LoadOnce, AFailureReachesEveryWaiterAndTheNextCallStartsOver) {
    GatedLoader loader;
    loader.fails = true;
    std::promise<void> open;
    loader.release = open.get_future().share();
    platform::LoadOnce<Engine> once([&] { return loader(); });

    std::atomic<int> failures{0};
    auto call = [&] {
        try {
            once.get();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "load failed");
            ++failures;
        }
    };
    std::vector<std::thread> callers;
    callers.emplace_back(call);
    loader.entered.get_future().wait();
    // A caller that arrives after the failure starts a load of its own, which fails too because
    // the flag is still set, so four failures are counted either way.
    for (int i = 0; i < 3; ++i) callers.emplace_back(call);
    open.set_value();
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures, 4);
    EXPECT_EQ(once.loaded(), nullptr);

    loader.fails = false;
    // Late callers may have added loads, so the count is compared with its current value and not
    // with a fixed 1.
    const int before = loader.loads;
    auto engine = once.get();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(loader.loads, before + 1);
    EXPECT_EQ(once.get(), engine);
}

}  // namespace
