#pragma once
#include <string>
#include <string_view>

namespace platform {

// A multipart/form-data body built in memory: text fields and file parts in the order added.
class MultipartForm {
public:
    // A random boundary unless one is given.
    explicit MultipartForm(std::string boundary = {});

    void addField(std::string_view name, std::string_view value);
    void addFile(std::string_view name, std::string_view filename, std::string_view contentType, std::string_view data);

    const std::string& boundary() const { return boundary_; }
    // The Content-Type header value, "multipart/form-data; boundary=…".
    std::string contentType() const;
    // The finished body, closing delimiter included.
    std::string body() const;

private:
    std::string boundary_;
    std::string parts_;
};

}  // namespace platform
