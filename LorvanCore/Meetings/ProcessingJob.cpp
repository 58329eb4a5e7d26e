/*
 * Stores job kinds and job statuses in JSON as their raw strings and reads them back through the
 * matching lookups, each passing its own description of the value.
 */
#include "LorvanCore/Meetings/ProcessingJob.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, JobKind kind) {
    j = rawValue(kind);
}

void from_json(const nlohmann::json& j, JobKind& kind) {
    kind = platform::json::rawValueCase(j, jobKindFromRawValue, "job kind");
}

void to_json(nlohmann::json& j, JobStatus status) {
    j = rawValue(status);
}

void from_json(const nlohmann::json& j, JobStatus& status) {
    status = platform::json::rawValueCase(j, jobStatusFromRawValue, "job status");
}

}  // namespace LorvanCore
