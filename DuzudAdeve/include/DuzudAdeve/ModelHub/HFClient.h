#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "DuzudAdeve/ModelHub/HTTPSession.h"
#include "platform/foundation/Clock.h"

namespace DuzudAdeve {

// What every request to the model hub shares: the session, the offline switch, the access token and
// the readers of hub responses.
namespace HFClient {

// Made once on first use, with the proxy of the environment as it was then.
const HTTPSession& session();

// The process-wide offline switch; set only in code. While on, nothing in the package touches the network.
bool offlineMode();
void setOfflineMode(bool offline);

// HF_TOKEN, else HUGGING_FACE_HUB_TOKEN, else HUGGINGFACEHUB_API_TOKEN; an empty value counts.
std::optional<std::string> huggingFaceToken();

// Adds "Authorization: Bearer <token>" when a token exists and the request goes to the configured
// hub's host and port; the token is never handed to any other host.
void authorize(platform::HttpRequest& request);

bool looksLikeHTML(std::string_view body);
// Throws DownloadError::htmlErrorResponse when the body starts like markup instead of JSON.
void validateJSONResponse(std::string_view body, const std::string& path);

// Seconds from a Retry-After header: a number, or an HTTP date counted from `clock`'s now.
std::optional<double> retryAfter(const platform::HttpResponse& response,
                                 const platform::AbsoluteClock& clock = platform::AbsoluteClock::system());
// The "next" element of a Link header, when it is an absolute URL.
std::optional<std::string> nextPageURL(const platform::HttpResponse& response);

}  // namespace HFClient

}  // namespace DuzudAdeve
