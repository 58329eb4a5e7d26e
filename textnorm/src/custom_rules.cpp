/*
 * Rewrites a span of text when, trimmed and lower-cased, it equals the spoken form of a rule held
 * in one process-wide list. Changes to the list take its lock exclusively and then publish the new
 * count; lookups read that count first and share the lock only when it is not zero.
 */
#include "textnorm/src/custom_rules.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::custom_rules {

namespace {

struct Store {
    std::shared_mutex lock;
    std::vector<std::pair<std::string, std::string>> rules;  // (lower-cased spoken form, written form)
    // The number of rules, written under the exclusive lock: a lookup in an empty store, the common case
    // at every span of every sentence, then takes no lock at all.
    std::atomic<std::size_t> size{0};
};

Store& store() {
    // Built on the first call, which the language makes safe from several threads at once.
    static Store s;
    return s;
}

}  // namespace

void add_rule(std::string_view spoken, std::string_view written) {
    std::string key = text::lower(spoken);
    Store& s = store();
    std::unique_lock guard(s.lock);
    for (auto& rule : s.rules)
        if (rule.first == key) {
            rule.second.assign(written);
            // The count is unchanged here: adding "Foo" and then "FOO" leaves one rule, with the
            // second written form.
            return;
        }
    s.rules.emplace_back(std::move(key), std::string(written));
    s.size.store(s.rules.size(), std::memory_order_release);
}

bool remove_rule(std::string_view spoken) {
    const std::string key = text::lower(spoken);
    Store& s = store();
    std::unique_lock guard(s.lock);
    const std::size_t before = s.rules.size();
    std::erase_if(s.rules, [&](const auto& rule) { return rule.first == key; });
    s.size.store(s.rules.size(), std::memory_order_release);
    // Keys are unique, so at most one rule went.
    return s.rules.size() < before;
}

void clear_rules() {
    Store& s = store();
    std::unique_lock guard(s.lock);
    s.rules.clear();
    s.size.store(0, std::memory_order_release);
}

std::size_t rule_count() {
    Store& s = store();
    std::shared_lock guard(s.lock);
    return s.rules.size();
}

std::optional<std::string> parse(std::string_view input) {
    if (store().size.load(std::memory_order_acquire) == 0) return std::nullopt;
    const itn::en::words::Lowered lowered(input);
    const std::string_view key = text::trim(lowered.view());
    Store& s = store();
    std::shared_lock guard(s.lock);
    for (const auto& rule : s.rules)
        if (rule.first == key) return rule.second;
    return std::nullopt;
}

}  // namespace textnorm::custom_rules
