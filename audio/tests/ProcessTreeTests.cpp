/*
 * Checks which audio objects belong to a target process, first on plain parent maps and identifier
 * strings, then on a faked process table and audio node list. ProcessTree::audioProcesses joins
 * the two: it takes nodes whose pid is the target or lies below it in the tree and, for a target
 * with an application id, nodes of that id's family. Results keep the backend's node order, while
 * tappableObjects goes target by target, so 51 comes before 50 although 50 is listed first.
 */
#include <gtest/gtest.h>

#include "audio/Capture/ProcessAudioTap.h"
#include "audio/Capture/ProcessTree.h"
#include "platform/audio/testing/FakeAudioBackend.h"
#include "platform/process/testing/FakeProc.h"

using namespace LorvanAudio;
using platform::AudioProcessNode;

namespace {

TEST(ProcessTreeTest, WalksDescendantsInRounds) {
    // Keys are children and values their parents, so a walk down has to search by value: from 10
    // the first round finds 11 and 13, the second finds 12 through 11.
    const std::map<int32_t, int32_t> parents{{1, 0},   {10, 1}, {11, 10}, {12, 11},
                                             {13, 10}, {20, 1}, {30, 30}, {31, 30}};
    EXPECT_EQ(ProcessTree::descendants(10, parents), (std::set<int32_t>{11, 12, 13}));
    EXPECT_EQ(ProcessTree::descendants(12, parents), (std::set<int32_t>{}));
    // A process recorded as its own parent is its own descendant, and the walk ends.
    EXPECT_EQ(ProcessTree::descendants(30, parents), (std::set<int32_t>{30, 31}));
    EXPECT_EQ(ProcessTree::descendants(1, std::map<int32_t, int32_t>{}), (std::set<int32_t>{}));
    // 0 is no key of the map, yet it works as a root. 30 and 31 stay out because 30 hangs from
    // itself and not from 0.
    EXPECT_EQ(ProcessTree::descendants(0, parents), (std::set<int32_t>{1, 10, 11, 12, 13, 20}));
}

TEST(ProcessTreeTest, FamilyPrefixesAndRelations) {
    struct Case {
        std::string identifier, prefix;
    };
    // The fourth case holds both markers and is cut at ".app." although ".WebApp." comes earlier;
    // an identifier with neither comes back whole.
    for (const Case& c : {Case{"com.google.Chrome.app.abcdef", "com.google.Chrome"},
                          Case{"com.microsoft.edgemac.WebApp.123", "com.microsoft.edgemac"}, Case{"a.app.b", "a"},
                          Case{"x.WebApp.y.app.z", "x.WebApp.y"}, Case{"us.zoom.xos", "us.zoom.xos"}, Case{"", ""}})
        EXPECT_EQ(ProcessTree::browserPrefix(c.identifier), c.prefix) << c.identifier;
    EXPECT_TRUE(ProcessTree::related("com.google.Chrome", "com.google.Chrome"));
    EXPECT_TRUE(ProcessTree::related("com.google.Chrome.helper", "com.google.Chrome"));
    EXPECT_FALSE(ProcessTree::related("com.google.ChromeX", "com.google.Chrome"));
    // The relation runs one way: the first argument must equal the second or extend it after a
    // dot.
    EXPECT_FALSE(ProcessTree::related("com.google", "com.google.Chrome"));
}

class AudioProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        proc_.add(1, 0, "systemd", "/usr/lib/systemd/systemd");
        proc_.add(100, 1, "chrome", "/opt/google/chrome/chrome");
        proc_.add(101, 100, "chrome", "/opt/google/chrome/chrome");  // renderer
        proc_.add(102, 101, "pulse-helper", "/usr/bin/helper");      // grandchild, unrelated name
        proc_.add(200, 1, "zoom", "/opt/zoom/zoom");
        proc_.add(300, 1, "chrome-app", "/opt/google/chrome/chrome");  // another process of the same binary
        // 600 and 700 share an executable path and neither is the other's parent, so only the
        // application id in the cgroup scope name can link them.
        proc_.add(600, 1, "chrome", "/app/chrome", "0::/user.slice/app-flatpak-com.google.Chrome-1.scope\n");
        proc_.add(700, 1, "meet", "/app/chrome", "0::/user.slice/app-flatpak-com.google.Chrome.app.meet-2.scope\n");
    }
    // Tests pass this object's root() to the calls, so parent links come from here and not from
    // the host's own processes.
    FakeProc proc_;
    platform::FakeAudioBackend backend_;
};

TEST_F(AudioProcessesTest, TakesTheTreeAndTheIdentifierFamilyInListOrder) {
    backend_.setProcessNodes({
        {50, 102, "helper", true},
        {51, 200, "zoom", true},
        {52, 300, "chrome", true},  // the same executable, not a child: another program
        {53, 101, "chrome", true},
        {54, 0, "chrome", true},     // pid unreadable: never taken
        {55, 400, "chromeX", true},  // no dot after the prefix
        {56, 401, "", true},
        {57, 600, "com.google.Chrome", true, 0, "com.google.Chrome"},
        {58, 700, "com.google.Chrome.app.meet", true},  // its id from the process's sandbox
        {59, 402, "com.google.ChromeX", true, 0, "com.google.ChromeX"},
    });
    // A plain executable: its own tree only.
    EXPECT_EQ(ProcessTree::audioProcesses(100, backend_, proc_.root()), (std::vector<uint32_t>{50, 53}));
    // A real application id: its tree and its id family.
    EXPECT_EQ(ProcessTree::audioProcesses(600, backend_, proc_.root()), (std::vector<uint32_t>{57, 58}));
    EXPECT_EQ(ProcessTree::audioProcesses(200, backend_, proc_.root()), (std::vector<uint32_t>{51}));
    // The tap merges several targets, each object once.
    EXPECT_EQ(ProcessAudioTap::tappableObjects({200, 100, 101}, backend_, proc_.root()),
              (std::vector<uint32_t>{51, 50, 53}));
    EXPECT_EQ(ProcessAudioTap::processObject(200, backend_), 51u);
    // A pid without a node gives an empty optional, not object 0.
    EXPECT_EQ(ProcessAudioTap::processObject(999, backend_), std::nullopt);
}

TEST_F(AudioProcessesTest, ProcessesComingAndGoingAndAnUnknownIdentifier) {
    proc_.add(500, 1, "plain");  // no executable: no identifier, matched by its tree alone
    proc_.add(501, 500, "child");
    // 62 carries the target's name but an unrelated pid, which shows that names do not match.
    backend_.setProcessNodes({{60, 501, "child", true}, {61, 500, "", true}, {62, 777, "plain", true}});
    EXPECT_EQ(ProcessTree::audioProcesses(500, backend_, proc_.root()), (std::vector<uint32_t>{60, 61}));
    // Node 60 stays in the backend's list; it drops out because pid 501 no longer has a parent
    // link to 500.
    proc_.remove(501);  // the child exited
    EXPECT_EQ(ProcessTree::audioProcesses(500, backend_, proc_.root()), (std::vector<uint32_t>{61}));
    backend_.setUnreadable(false, true);
    // An unreadable backend yields empty lists, not an exception, though the nodes set above are
    // still there.
    EXPECT_TRUE(ProcessTree::audioProcesses(500, backend_, proc_.root()).empty());
    EXPECT_TRUE(ProcessTree::processObjects(backend_).empty());
}

}  // namespace
