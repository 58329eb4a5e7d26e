#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace DuzudAdeve {

struct ChatterboxTable;

// A safetensors file read whole: an 8-byte little-endian header length, a JSON header naming each
// tensor's dtype, shape and byte range in the data region, then the data region. Every entry is
// checked when the file is opened; dtypes are judged only when a tensor is read. Failures are
// ChatterboxError::malformedAsset, except the file read and the header's JSON syntax, whose own
// errors are passed on.
class SafetensorsFile {
public:
    struct Entry {
        std::string dtype;
        std::vector<std::int64_t> shape;
        std::int64_t begin = 0;  // byte range relative to the data region
        std::int64_t end = 0;
    };

    explicit SafetensorsFile(const std::filesystem::path& file);

    const Entry& entry(const std::string& name) const;
    const std::map<std::string, Entry>& entries() const { return entries_; }
    std::int64_t dataStart() const { return dataStart_; }

    // "F32" or "F16" (widened), row-major as stored.
    std::vector<float> floatValues(const std::string& name) const;
    // "I32" only; the shape is not consulted.
    std::vector<std::int32_t> int32Values(const std::string& name) const;
    // Rows are all dimensions but the last, columns the last (1 for a scalar).
    ChatterboxTable table(const std::string& name) const;

private:
    std::string data_;
    std::map<std::string, Entry> entries_;
    std::int64_t dataStart_ = 0;
};

}  // namespace DuzudAdeve
