// Writes the sixteen grammar members and manifest.tsv: textnorm-grammars SOURCES OUTPUT_DIR.
// Fails, naming the member, when a grammar is unfit to ship (see grammar::problems).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "textnorm/grammars/common/Languages.h"
#include "textnorm/src/fst/engine/grammar.h"

namespace {

namespace grammar = textnorm::grammar;

// Returns true both when the bytes were written and when the file already held them.
bool write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Unchanged members are left alone, so their users do not recompile.
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old == bytes) return true;
        }
    }
    // Opened only after the block above has closed the reading stream; truncating drops any longer
    // old content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: textnorm-grammars SOURCES OUTPUT_DIR [LANGUAGE]\n");
        return 2;
    }
    const std::filesystem::path sources = argv[1], output = argv[2];
    std::filesystem::create_directories(output);
    // The column order here must match the row built for each member below.
    std::string manifest = "member\tcompressed\tdecompressed\tstates\tarcs\n";
    using Build = grammar::Language (*)(const std::filesystem::path&);
    // The order of this table is the order of the manifest rows, whichever thread finishes first.
    const std::pair<const char*, Build> languages[] = {{"de", grammar::german},  {"en", grammar::english},
                                                       {"es", grammar::spanish}, {"fr", grammar::french},
                                                       {"hi", grammar::hindi},   {"ja", grammar::japanese},
                                                       {"zh", grammar::chinese}};
    // The languages are independent: each is built on a thread of its own, then written in order.
    std::vector<std::optional<grammar::Language>> built(std::size(languages));
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < std::size(languages); ++i) {
        // One language alone, for working on its rules.
        if (argc == 4 && std::string(argv[3]) != languages[i].first) continue;
        // The index is captured by value because the loop changes it; the rest is by reference and
        // outlives the threads, which are joined below.
        workers.emplace_back([&, i] { built[i] = languages[i].second(sources); });
    }
    // All slots are read only after every join, which also makes the threads' results visible
    // here.
    for (auto& worker : workers) worker.join();
    for (const auto& entry : built) {
        if (!entry) continue;
        const grammar::Language& language = *entry;
        // Points into the built language without copying; a null pointer marks a language with no
        // postprocess grammar and is skipped.
        const std::pair<std::string, const grammar::Fst*> members[] = {
            {"classify", &language.classify},
            {"verbalize", &language.verbalize},
            {"postprocess", language.post ? &*language.post : nullptr}};
        for (const auto& [role, fst] : members) {
            if (!fst) continue;
            const std::string name = language.code + "_" + role + ".fst";
            // The checks, the shape figures and the bytes written all use this finished grammar,
            // not the one the language returned.
            const grammar::Fst shipped = grammar::finish(*fst);
            if (const std::string problem = grammar::problems(shipped); !problem.empty()) {
                std::fprintf(stderr, "textnorm-grammars: %s %s\n", name.c_str(), problem.c_str());
                // Stops before the manifest is written, though members that passed earlier are
                // already in the output directory.
                return 1;
            }
            const std::string body = grammar::binary(shipped);
            const std::string member = grammar::gzip_member(name, body);
            if (!write_file(output / name, member)) {
                std::fprintf(stderr, "textnorm-grammars: cannot write %s\n", name.c_str());
                return 1;
            }
            const grammar::Shape shape = grammar::shape(shipped);
            // The first size is that of the gzip member, the second that of the binary grammar
            // inside it.
            manifest += name + "\t" + std::to_string(member.size()) + "\t" + std::to_string(body.size()) + "\t" +
                        std::to_string(shape.states) + "\t" + std::to_string(shape.arcs) + "\n";
        }
    }
    // Written last, so a new manifest appears only once every member built in this run has passed
    // and been stored.
    if (!write_file(output / "manifest.tsv", manifest)) return 1;
    return 0;
}
