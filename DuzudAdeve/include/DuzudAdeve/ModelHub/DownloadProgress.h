#pragma once
#include <functional>
#include <string>
#include <variant>

namespace DuzudAdeve {

// What a download or load is doing at the time of a progress report.
struct DownloadPhase {
    struct Listing {
        bool operator==(const Listing&) const = default;
    };
    struct Downloading {
        int completedFiles = 0;
        int totalFiles = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Compiling {
        std::string modelName;
        bool operator==(const Compiling&) const = default;
    };
    std::variant<Listing, Downloading, Compiling> value;

    static DownloadPhase listing() { return {Listing{}}; }
    static DownloadPhase downloading(int completed, int total) { return {Downloading{completed, total}}; }
    static DownloadPhase compiling(std::string name) { return {Compiling{std::move(name)}}; }
    bool operator==(const DownloadPhase&) const = default;
};

struct DownloadProgress {
    double fractionCompleted = 0;  // 0 ... 1 of the whole operation
    DownloadPhase phase;
    bool operator==(const DownloadProgress&) const = default;
};

// May be called from any thread.
using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

}  // namespace DuzudAdeve
