/*
 * Defines the kinds and states of processing jobs with their text forms, and the record from which
 * an interrupted job is resumed. The lookups from text reuse the functions that produce it, so
 * each string is spelled once.
 */
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// The one kind of processing job, and a job's progress (`processing_jobs.kind`, `.status`).
enum class JobKind { transcription };
enum class JobStatus { pending, running, completed, failed, retry };

inline constexpr std::array<JobKind, 1> allJobKinds{JobKind::transcription};
// The status lookup scans this list, so a new status has to be added here as well as to the
// switch.
inline constexpr std::array<JobStatus, 5> allJobStatuses{JobStatus::pending, JobStatus::running, JobStatus::completed,
                                                         JobStatus::failed, JobStatus::retry};

// The argument is ignored while there is a single kind; a second one would need a real distinction
// here and in the lookup below.
constexpr std::string_view rawValue(JobKind) {
    return "transcription";
}

constexpr std::string_view rawValue(JobStatus status) {
    switch (status) {
        case JobStatus::pending:
            return "pending";
        case JobStatus::running:
            return "running";
        case JobStatus::completed:
            return "completed";
        case JobStatus::failed:
            return "failed";
        // Retry leaves the switch and shares the final return.
        case JobStatus::retry:
            break;
    }
    return "retry";
}

constexpr std::optional<JobKind> jobKindFromRawValue(std::string_view raw) {
    if (raw == rawValue(JobKind::transcription)) return JobKind::transcription;
    return std::nullopt;
}

// An unknown or differently cased text gives nothing, leaving the reaction to the caller.
constexpr std::optional<JobStatus> jobStatusFromRawValue(std::string_view raw) {
    for (JobStatus status : allJobStatuses)
        if (rawValue(status) == raw) return status;
    return std::nullopt;
}

void to_json(nlohmann::json& j, JobKind kind);
void from_json(const nlohmann::json& j, JobKind& kind);
void to_json(nlohmann::json& j, JobStatus status);
void from_json(const nlohmann::json& j, JobStatus& status);

// A job still pending, running or waiting for a retry, as the resume after a crash reads it.
struct UnfinishedJob {
    // The record carries no status, so its reader can't tell which of the three unfinished states
    // the job was in.
    std::string id;
    JobKind kind = JobKind::transcription;
    std::optional<std::string> payload;
    std::int64_t attempts = 0;

    bool operator==(const UnfinishedJob&) const = default;
};

}  // namespace LorvanCore
