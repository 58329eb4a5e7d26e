// The model hub's answers: the pages of a repository listing (followed through "next" links and into
// folders), the Link and Retry-After headers, and the check every JSON answer passes.
#include <cstdint>
#include <exception>
#include <string>

#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/HFTreeLister.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/VirtualClock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NUL-separated: the Link header, the Retry-After header, then the body of each page asked for.
    const auto parts = fuzzinput::parts(fuzzinput::text(data, size), '\0');
    platform::HttpResponse headers;
    headers.status = 200;
    headers.headers.set("Link", std::string(parts[0]));
    if (parts.size() > 1) headers.headers.set("Retry-After", std::string(parts[1]));
    static platform::VirtualClock clock;
    DuzudAdeve::HFClient::retryAfter(headers, clock.absolute());
    DuzudAdeve::HFClient::nextPageURL(headers);

    std::size_t next = 2;
    const DuzudAdeve::HFTreeLister::Fetch fetch = [&](const std::string& url) {
        platform::HttpResponse page = headers;
        page.url = url;
        page.body = next < parts.size() ? std::string(parts[next++]) : "[]";
        if (next > 3) page.headers.remove("Link");  // only the first page points on; folders end
        return page;
    };
    try {
        DuzudAdeve::HFTreeLister::listTree("models/acct/repo", "main", "", [](const std::string&, bool) { return true; },
                                           fetch);
    } catch (const std::exception&) {
        // A refused listing is the lister's right; only a crash, a leak or undefined behaviour is a finding.
    }
    for (std::size_t i = 2; i < parts.size(); ++i) {
        try {
            DuzudAdeve::HFClient::validateJSONResponse(parts[i], "listing");
        } catch (const std::exception&) {
        }
    }
    return 0;
}
