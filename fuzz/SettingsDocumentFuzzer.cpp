// The settings document: read as the store reads it at launch, each value decoded on its own, and
// what the store would write back read back equal.
#include <cstdint>
#include <exception>

#include "fuzz/FuzzInput.h"
#include "platform/defaults/DefaultsDocument.h"
#include "platform/foundation/Text.h"

using platform::DefaultsValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzzinput::file(fuzzinput::text(data, size), "settings.json");
    const auto read = platform::defaults::readDocument(path);
    if (read.state != platform::defaults::DocumentRead::State::readable) return 0;
    const auto values = platform::defaults::decodeValues(read.object, [](const std::string&, const std::string&) {});
    for (const auto& [key, value] : values) {
        if (!platform::text::isValidUTF8(key)) __builtin_trap();
        const auto written = value.toJSON();
        DefaultsValue back;
        try {
            back = DefaultsValue::fromJSON(nlohmann::json::parse(written.dump()));
        } catch (const std::exception&) {
            __builtin_trap();  // the store wrote what it cannot read
        }
        // Dates go through seconds in a double, a nanosecond may round; every other kind reads back equal.
        if (back != value && written.dump().find("\"date\"") == std::string::npos) __builtin_trap();
    }
    platform::defaults::encodeDocument(read.object);
    return 0;
}
