#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSignalSpy>

#include <filesystem>
#include <memory>
#include <thread>

#include "LorvanApp/ViewModels/Bridge/PublishedBridge.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Settings/SettingsViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Signal.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using LorvanApp::SettingsViewModel;
using LorvanCore::AppSettings;

// Settings over a scratch store, and their view model.
class SettingsModel : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<platform::UserDefaults>(platform::UserDefaults::standardDomain, root);
        settings = std::make_unique<AppSettings>(*store, false);
        model = std::make_unique<SettingsViewModel>(*settings);
    }
    void TearDown() override {
        model.reset();
        settings.reset();
        store.reset();
    }

    QSignalSpy notifications(const char* property) {
        const QMetaObject* meta = model->metaObject();
        return QSignalSpy(model.get(), meta->property(meta->indexOfProperty(property)).notifySignal());
    }

    platform::testing::ScratchFolder scratch{"viewmodel"};
    const fs::path root = scratch.path();
    std::unique_ptr<platform::UserDefaults> store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SettingsViewModel> model;
};

TEST_F(SettingsModel, EveryScalarSettingIsANotifyingWritableProperty) {
    const QMetaObject* meta = model->metaObject();
    // Every stored Boolean, integer and text setting; not the composite ones, nor the migration flag.
    for (const char* name : {"hideDockIcon", "polishPromptRaw", "emailBullets", "hotkeyTriggerRaw", "polishBackendRaw",
                             "dictationRetentionHours", "localUserName", "playSounds", "meetingSilenceStopMinutes",
                             "cloudEndpoint", "storagePrefix", "recordingRetentionDays"}) {
        const int index = meta->indexOfProperty(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_TRUE(meta->property(index).hasNotifySignal()) << name;
        EXPECT_TRUE(meta->property(index).isWritable()) << name;
    }
    for (const char* name : {"vocabulary", "savedEndpoints", "obsidianSince", "endpointModels", "polishMigrated"})
        EXPECT_LT(meta->indexOfProperty(name), 0) << name;
}

TEST_F(SettingsModel, StartsFromTheLoadedValues) {
    EXPECT_TRUE(model->playSounds());
    EXPECT_EQ(model->hotkeyTriggerRaw(), "rightOption");
    EXPECT_EQ(model->meetingSilenceStopMinutes(), 15);
    EXPECT_EQ(model->storagePrefix(), "miravo");
    EXPECT_EQ(model->property("handsFreeSilenceStopSeconds").toLongLong(), 30);
}

TEST_F(SettingsModel, AChangeBelowNotifiesWithTheNewValueInPlace) {
    // The settings announce a value before they hold it: the property must already read the new one.
    auto spy = notifications("storageBucket");
    QString seen;
    QObject::connect(model.get(), &SettingsViewModel::storageBucketChanged, [&] { seen = model->storageBucket(); });
    settings->setStorageBucket("meetings-eu");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(seen, "meetings-eu");
    EXPECT_EQ(model->storageBucket(), "meetings-eu");
}

TEST_F(SettingsModel, AnUnchangedValueDoesNotNotify) {
    auto spy = notifications("playSounds");
    settings->setPlaySounds(true);
    EXPECT_EQ(spy.count(), 0);
    settings->setPlaySounds(false);
    settings->setPlaySounds(false);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SettingsModel, WritingAPropertyAssignsAndStoresTheSetting) {
    auto spy = notifications("meetingSilenceStopMinutes");
    ASSERT_TRUE(model->setProperty("meetingSilenceStopMinutes", QVariant::fromValue<qint64>(45)));
    ASSERT_TRUE(model->setProperty("localUserName", QStringLiteral("Zoë")));
    EXPECT_EQ(settings->meetingSilenceStopMinutes(), 45);
    EXPECT_EQ(settings->localUserName(), "Zoë");
    EXPECT_EQ(spy.count(), 1);
    // Written through to the store, so a new settings object reads it back.
    AppSettings reread(*store, false);
    EXPECT_EQ(reread.meetingSilenceStopMinutes(), 45);
    EXPECT_EQ(reread.localUserName(), "Zoë");
}

TEST_F(SettingsModel, ASideEffectOfOneSettingReachesAnother) {
    // The typed view assigns the raw text, and the property of the raw text follows.
    auto spy = notifications("languageRaw");
    settings->setLanguage(LorvanCore::TranscriptionLanguage::german);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model->languageRaw(), "de");
}

TEST_F(SettingsModel, TheModelStopsFollowingWhenItIsGone) {
    model.reset();
    settings->setPlaySounds(false);  // must not reach the destroyed model
    EXPECT_FALSE(settings->playSounds());
}

TEST_F(SettingsModel, TheMainWindowHandsTheSameSettingsOn) {
    LorvanApp::MainWindowViewModel main(*model);
    EXPECT_EQ(main.title(), "Miravo");
    EXPECT_EQ(main.property("settings").value<SettingsViewModel*>(), model.get());
}

// Published state of the layers below, as the bridge sees it.
struct FakeSource {
    bool current = false;
    platform::Signal<const bool&> stream;
    platform::Signal<const bool&>::Connection subscribe(std::function<void(const bool&)> observer) {
        observer(current);
        return stream.connect(std::move(observer));
    }
    void publish(bool value) {
        stream.emit(value);
        current = value;
    }
};

// A value published on another thread reaches the property on the owner's thread, through its queue.
TEST(PublishedBridge, AValueFromAnotherThreadArrivesThroughTheOwnersQueue) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    FakeSource value;
    QObject owner;
    LorvanApp::PublishedBridge bridge(&owner);
    std::vector<std::pair<bool, bool>> seen;  // value, on the owner's thread
    bridge.follow(value, [&](bool v) { seen.emplace_back(v, QThread::currentThread() == owner.thread()); });
    ASSERT_EQ(seen.size(), 1u);  // the current value at once

    std::thread([&] { value.publish(true); }).join();
    EXPECT_EQ(seen.size(), 1u);  // not yet: it waits in the queue
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].first);
    EXPECT_TRUE(seen[1].second);
}

TEST(PublishedBridge, AValueQueuedForAnOwnerThatIsGoneIsDropped) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    FakeSource value;
    auto owner = std::make_unique<QObject>();
    LorvanApp::PublishedBridge bridge(owner.get());
    int calls = 0;
    bridge.follow(value, [&](bool) { ++calls; });
    std::thread([&] { value.publish(true); }).join();
    owner.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);  // only the value delivered at subscription
}

}  // namespace
