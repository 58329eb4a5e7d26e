/*
 * Each added part is serialised at once into parts_: delimiter line, headers, blank line, data,
 * line break. The boundary is fixed in the constructor, so the delimiters, contentType() and the
 * closing line from body() agree. Names are escaped and content types lose their line breaks,
 * while the data goes in unchanged.
 */
#include "platform/http/MultipartForm.h"

#include <random>

namespace platform {

namespace {

std::string randomBoundary() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    // Both ends are included, so the index never reaches the terminating zero at digits[16].
    std::uniform_int_distribution<int> pick(0, 15);
    std::string boundary = "Boundary-";
    for (int i = 0; i < 32; ++i) boundary += digits[pick(device)];
    return boundary;
}

// Names and file names sit inside a quoted header parameter: a quote or a line break there would let
// the value end the header early and forge parts of its own.
std::string quotedParameter(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// The content type stands outside quotes, so only line breaks matter here: "text/plain\r\nX: 1"
// becomes "text/plainX: 1" and starts no second header.
std::string headerValue(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

}  // namespace

MultipartForm::MultipartForm(std::string boundary)
    : boundary_(boundary.empty() ? randomBoundary() : std::move(boundary)) {}

void MultipartForm::addField(std::string_view name, std::string_view value) {
    parts_ += "--" + boundary_ + "\r\n";
    parts_ += "Content-Disposition: form-data; name=\"" + quotedParameter(name) + "\"\r\n\r\n";
    parts_ += value;
    parts_ += "\r\n";
}

void MultipartForm::addFile(std::string_view name, std::string_view filename, std::string_view contentType,
                            std::string_view data) {
    parts_ += "--" + boundary_ + "\r\n";
    parts_ += "Content-Disposition: form-data; name=\"" + quotedParameter(name) + "\"; filename=\"" +
              quotedParameter(filename) + "\"\r\n";
    parts_ += "Content-Type: " + headerValue(contentType) + "\r\n\r\n";
    parts_ += data;
    parts_ += "\r\n";
}

std::string MultipartForm::contentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

// Leaves parts_ without the closing delimiter, so parts may still be added and body() called
// again.
std::string MultipartForm::body() const {
    return parts_ + "--" + boundary_ + "--\r\n";
}

}  // namespace platform
