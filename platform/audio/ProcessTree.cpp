/*
 * Finds the audio streams that belong to one application, starting from a process id. A stream is
 * taken when its process lies in the process tree under that id, or when its application id
 * belongs to the same family as the starting process's. The tree comes from a parent map walked
 * level by level, the ids from the server or, failing that, the process table.
 */
#include "platform/audio/ProcessTree.h"

#include "platform/process/ProcessTable.h"

namespace platform {

std::set<int32_t> ProcessTree::descendants(int32_t pid, const std::map<int32_t, int32_t>& parents) {
    std::set<int32_t> result;
    std::set<int32_t> frontier{pid};
    // Each pass finds the children of the last level. With 10→1, 11→10 and 12→11 (child→parent),
    // starting at 10 gives 11, then 12. Skipping known children ends the walk even if the map has
    // a cycle.
    while (!frontier.empty() && result.size() < parents.size()) {
        std::set<int32_t> next;
        for (const auto& [child, parent] : parents) {
            if (frontier.count(parent) && !result.count(child)) {
                result.insert(child);
                next.insert(child);
            }
        }
        frontier = std::move(next);
    }
    return result;
}

std::set<int32_t> ProcessTree::descendants(int32_t pid, const std::filesystem::path& procRoot) {
    return descendants(pid, ProcessTable::parentMap(procRoot));
}

std::vector<uint32_t> ProcessTree::processObjects(Backend& backend) {
    std::vector<uint32_t> ids;
    for (const auto& node : backend.processNodes().value_or(std::vector<AudioProcessNode>{})) ids.push_back(node.id);
    return ids;
}

std::string ProcessTree::browserPrefix(const std::string& bundleIdentifier) {
    // The first ".app." is cut before ".WebApp." is tried: "org.example.Browser.app.mail" becomes
    // "org.example.Browser". An id with neither comes back whole.
    if (auto at = bundleIdentifier.find(".app."); at != std::string::npos) return bundleIdentifier.substr(0, at);
    if (auto at = bundleIdentifier.find(".WebApp."); at != std::string::npos) return bundleIdentifier.substr(0, at);
    return bundleIdentifier;
}

bool ProcessTree::related(const std::string& bundleIdentifier, const std::string& prefix) {
    if (bundleIdentifier == prefix) return true;
    // The dot keeps the match on whole parts: "org.example.Mail" covers "org.example.Mail.Helper"
    // but not "org.example.Mailer".
    return bundleIdentifier.size() > prefix.size() && bundleIdentifier.compare(0, prefix.size(), prefix) == 0 &&
           bundleIdentifier[prefix.size()] == '.';
}

std::vector<uint32_t> ProcessTree::audioProcesses(int32_t pid, Backend& backend,
                                                  const std::filesystem::path& procRoot) {
    return audioProcesses(pid, backend.processNodes().value_or(std::vector<AudioProcessNode>{}), procRoot);
}

namespace {

// A process's own application id: what the server says of its stream, else what the process table
// says of the process (a Flatpak sandbox). Empty for a plain executable.
std::string applicationIdOf(int32_t pid, const AudioProcessNode* node, const std::filesystem::path& procRoot) {
    if (node && !node->applicationId.empty()) return node->applicationId;
    if (auto app = ProcessTable::runningApplication(pid, procRoot)) return app->applicationId;
    return {};
}

}  // namespace

std::vector<uint32_t> ProcessTree::audioProcesses(int32_t pid, const std::vector<AudioProcessNode>& nodes,
                                                  const std::filesystem::path& procRoot) {
    std::set<int32_t> tree = descendants(pid, procRoot);
    // The walk returns descendants, so the process itself is added here.
    tree.insert(pid);

    // The family rule needs a real application id: processes of one plain executable (two players,
    // two python3 scripts, a second browser profile) are different programs, each its own tree.
    const AudioProcessNode* own = nullptr;
    // The first stream of the process supplies its id; own stays null when it has none, and the
    // process table is asked instead.
    for (const auto& node : nodes)
        if (node.pid == pid && pid > 0 && !own) own = &node;
    const std::string identifier = applicationIdOf(pid, own, procRoot);
    const std::string prefix = identifier.empty() ? std::string() : browserPrefix(identifier);

    std::vector<uint32_t> taken;
    for (const auto& node : nodes) {
        // Without a valid process id a stream cannot be placed in the tree or looked up.
        if (node.pid < 1) continue;
        if (tree.count(node.pid)) {
            taken.push_back(node.id);
            continue;
        }
        if (prefix.empty()) continue;
        const std::string other = applicationIdOf(node.pid, &node, procRoot);
        // Only the starting id was shortened, so one web app of a browser also brings in the
        // browser and its other web apps.
        if (!other.empty() && related(other, prefix)) taken.push_back(node.id);
    }
    return taken;
}

}  // namespace platform
