/*
 * Turns sway configuration text into a list of the bindings that name one key alone, then looks a
 * key up in that list. The text is cut into joined lines; each line has its variables put in and
 * is split into words, and a Parser walks them with a stack of the open blocks. An include is read
 * on the spot by the same Parser, so variables and found bindings run on across files in reading
 * order. Included files are read through the caller's function.
 */
#include "platform/input/SwayConfigBindings.h"

#include <glob.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace platform {

namespace {

// The main text is depth 0, so files at depths 1 to 4 are read and the include lines of a file at
// depth 4 are passed over. This also ends a file that includes itself.
constexpr int deepestInclude = 4;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Words as sway splits a line: on blanks, with quoted words kept whole (without their quotes).
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    char quote = 0;
    bool inWord = false;
    // A quote starts a word even when nothing is inside it, so "" yields an empty word. Quoted and
    // bare pieces that touch are joined: "a b"c gives the one word a bc.
    for (char c : line) {
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) out.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) out.push_back(word);
    return out;
}

// The configuration's lines, with continued lines (a trailing backslash) joined and comments dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string pending;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The carriage return has to go first, or the backslash of a CRLF line would not be the
        // last character and the next line would not be joined to it.
        if (!line.empty() && line.back() == '\\') {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        line = trimmed(pending + line);
        pending.clear();
        // Only a line that begins with # is dropped; a # further in, as in a colour, stays part of
        // the line.
        if (line.empty() || line[0] == '#') continue;
        out.push_back(line);
    }
    if (!trimmed(pending).empty()) out.push_back(trimmed(pending));
    return out;
}

std::string configVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An include's path as sway expands it: ~ and the few variables a configuration names in paths.
std::string expanded(std::string path) {
    // Only the ~ is cut, so the slash stays: ~/a with a HOME of /home/u gives /home/u/a.
    if (path.rfind("~/", 0) == 0) path = configVariable("HOME") + path.substr(1);
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
        const std::string variable = std::string("$") + name;
        for (auto at = path.find(variable); at != std::string::npos; at = path.find(variable)) {
            path.replace(at, variable.size(), configVariable(name));
        }
    }
    return path;
}

class Parser {
public:
    Parser(const SwayConfigBindings::ReadFile& read) : read_(read) {}

    void file(const std::string& text, const std::filesystem::path& folder, int depth) {
        // Blocks: a mode's (its bindings are not the default mode's), a bind block's (its flags), others'.
        struct Block {
            bool mode = false;
            std::string bind;
        };
        std::vector<Block> blocks;
        for (auto line : lines(text)) {
            // Variables go in before the split, so a value of several words becomes several words:
            // after "set $run exec foo", the line "bindsym Alt_R $run" has four.
            line = substituted(line);
            if (line == "}") {
                if (!blocks.empty()) blocks.pop_back();
                continue;
            }
            auto parts = words(line);
            if (parts.empty()) continue;
            const bool opens = parts.back() == "{";
            if (opens) parts.pop_back();
            // A mode at any level around the line counts, since a bind block may stand inside one;
            // the bind keyword is taken from the innermost block only.
            const bool inMode = std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.mode; });
            const std::string bindBlock = blocks.empty() ? "" : blocks.back().bind;
            if (opens) {
                Block block;
                block.mode = parts[0] == "mode";
                if (parts[0] == "bindsym" || parts[0] == "bindcode") block.bind = parts[0];
                blocks.push_back(block);
                continue;
            }
            // Lines in a bind block carry no keyword of their own, so the combination is looked
            // for from word 0; a line that has its keyword starts at word 1.
            if (!bindBlock.empty()) {
                if (!inMode) binding(bindBlock, parts, 0);
                continue;
            }
            if (parts[0] == "set" && parts.size() >= 3 && parts[1].size() > 1 && parts[1][0] == '$') {
                std::string value = parts[2];
                for (std::size_t i = 3; i < parts.size(); ++i) value += " " + parts[i];
                variables_[parts[1]] = value;
            } else if ((parts[0] == "bindsym" || parts[0] == "bindcode") && !inMode) {
                binding(parts[0], parts, 1);
            } else if (parts[0] == "include" && parts.size() >= 2 && depth < deepestInclude) {
                include(parts[1], folder, depth);
            }
        }
    }

    std::vector<SwayConfigBindings::Binding> bindings;

private:
    // Every $name the configuration set, longest first so that $mod does not eat $modifier.
    std::string substituted(std::string line) const {
        // A set line keeps its names, or setting $mod a second time would put the old value where
        // the name belongs.
        if (line.rfind("set ", 0) == 0) return line;
        std::vector<std::pair<std::string, std::string>> byLength(variables_.begin(), variables_.end());
        std::sort(byLength.begin(), byLength.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [name, value] : byLength) {
            // The search goes on after the inserted value, so a value that contains its own name
            // does not loop for ever.
            for (auto at = line.find(name); at != std::string::npos; at = line.find(name, at + value.size())) {
                line.replace(at, name.size(), value);
            }
        }
        return line;
    }

    void binding(const std::string& kind, const std::vector<std::string>& parts, std::size_t from) {
        std::size_t at = from;
        while (at < parts.size() && parts[at].rfind("--", 0) == 0) ++at;
        if (at >= parts.size()) return;
        const std::string& combination = parts[at];
        // A key group or a modifier in the combination makes it another key's, or the key's with a modifier.
        if (combination.find('+') != std::string::npos) return;
        // Put together again from the words, so quotes are gone and runs of blanks outside them
        // are one blank; flags before the key stay in.
        std::string line = kind;
        for (std::size_t i = from; i < parts.size(); ++i) line += " " + parts[i];
        bindings.push_back({line, combination, kind == "bindcode"});
    }

    void include(const std::string& pattern, const std::filesystem::path& folder, int depth) {
        std::filesystem::path path = expanded(pattern);
        if (path.is_relative()) path = folder / path;
        glob_t found{};
        // A pattern that matches no file returns non-zero and adds nothing. Matches come sorted by
        // name, which settles the order of their bindings.
        if (::glob(path.c_str(), 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                const std::filesystem::path one = found.gl_pathv[i];
                if (auto text = read_(one)) file(*text, one.parent_path(), depth + 1);
            }
        }
        ::globfree(&found);
    }

    // A reference: the caller's function must outlive the Parser, as it does within parse.
    const SwayConfigBindings::ReadFile& read_;
    std::map<std::string, std::string> variables_;
};

}  // namespace

std::vector<SwayConfigBindings::Binding> SwayConfigBindings::parse(const std::string& config,
                                                                   const std::filesystem::path& folder,
                                                                   const ReadFile& read) {
    Parser parser(read);
    parser.file(config, folder, 0);
    // A member is not moved on return by itself; without std::move the list would be copied.
    return std::move(parser.bindings);
}

std::optional<SwayConfigBindings::Binding> SwayConfigBindings::of(const std::vector<Binding>& bindings,
                                                                  std::uint32_t code,
                                                                  const std::vector<std::string>& keysyms) {
    // xkb numbers the keys as X does: the Linux code plus 8.
    const std::string xkbCode = std::to_string(code + 8);
    // Code 100 is looked for as "108" among the bindcode entries, which are never compared with
    // names. Keysym names match in either case, so alt_r is found as Alt_R.
    for (const auto& binding : bindings) {
        if (binding.byCode && binding.key == xkbCode) return binding;
        if (binding.byCode) continue;
        for (const auto& name : keysyms) {
            if (::strcasecmp(binding.key.c_str(), name.c_str()) == 0) return binding;
        }
    }
    return std::nullopt;
}

}  // namespace platform
