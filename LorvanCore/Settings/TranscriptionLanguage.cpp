/*
 * Stores a transcription language in JSON as its raw value, such as "de" for German, and reads it
 * back through the same table.
 */
#include "LorvanCore/Settings/TranscriptionLanguage.h"

#include "platform/foundation/JsonLibrary.h"

#include "platform/foundation/JsonFields.h"

namespace LorvanCore {

void to_json(nlohmann::json& j, TranscriptionLanguage l) {
    j = TranscriptionLanguages::rawValue(l);
}

void from_json(const nlohmann::json& j, TranscriptionLanguage& l) {
    l = platform::json::rawValueCase(j, TranscriptionLanguages::fromRawValue, "language");
}

}  // namespace LorvanCore
