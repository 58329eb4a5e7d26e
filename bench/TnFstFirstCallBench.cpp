// The first grammar call of each language in a fresh process (loading its two or three members and
// normalising one sentence), against inflating the same members with zlib alone in a fresh process; the
// headline is the largest ratio over the seven languages. Each figure is the least CPU time of several
// runs of this program as a child (`--first-call LANG` or `--inflate LANG`), which prints nanoseconds.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "textnorm/testing/Grammars.h"

namespace {

const char* const kLanguages[] = {"de", "en", "es", "fr", "hi", "ja", "zh"};
constexpr int kRuns = 7;

const char* sentence(const std::string& language) {
    if (language == "de") return "Am 3. Mai 2024 kostete es um 10:30 Uhr 5,50 € für 3/4 von 2,5 kg.";
    if (language == "en") return "On May 3, 2024 at 10:30 pm it cost $5.50 for 3/4 of 2.5 kg.";
    if (language == "es") return "El 5 de mayo de 2024 a las 10:30 costó 5,50 € por 3/4 de 2,5 kg.";
    if (language == "fr") return "Le 1er mai 2024, le 21e jour, il a mangé 3/4 de 1 234 gâteaux.";
    if (language == "hi") return "15 अगस्त 1947 को 10:30 बजे ₹500 में 5 km और 3/4 हिस्सा।";
    if (language == "ja") return "2024年5月3日の10:30に第3回で3/4が1,234人でした。";
    return "2024年5月3日10:30，第3名，25.50元买了2kg，50%。";
}

long long cpu_nanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The least time a child reports over the runs, in milliseconds.
double fastest_child(const std::string& self, const std::string& mode, const std::string& language) {
    long long best = std::numeric_limits<long long>::max();
    for (int i = 0; i < kRuns; ++i) {
        const std::string command = "'" + self + "' " + mode + " " + language;
        FILE* child = popen(command.c_str(), "r");
        if (!child) return -1;
        long long ns = -1;
        if (std::fscanf(child, "%lld", &ns) != 1) ns = -1;
        if (pclose(child) != 0 || ns < 0) return -1;
        best = std::min(best, ns);
    }
    return static_cast<double>(best) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--first-call") == 0 || std::strcmp(argv[1], "--inflate") == 0)) {
        const std::string language = argv[2];
        const long long start = cpu_nanoseconds();
        bool ok;
        if (std::strcmp(argv[1], "--first-call") == 0)
            ok = !textnorm::testing::normalize(language, sentence(language)).empty();
        else
            ok = textnorm::testing::inflateMembers(language) > 0;
        const long long elapsed = cpu_nanoseconds() - start;
        std::printf("%lld\n", elapsed);
        return ok ? 0 : 1;
    }
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = 0;
    double worst = 0;
    for (const char* language : kLanguages) {
        const double first = fastest_child(self, "--first-call", language);
        const double inflate = fastest_child(self, "--inflate", language);
        if (first < 0 || inflate <= 0) {
            std::printf("%s: a child run failed\n", language);
            return 1;
        }
        std::printf("%s: first call %.1f ms, inflating its members %.1f ms, ratio %.2f\n", language, first, inflate, first / inflate);
        worst = std::max(worst, first / inflate);
    }
    std::printf("tn-fst-first-call: %.2f largest ratio of a first call to inflating its members (goal <= 3)\n", worst);
    return 0;
}
