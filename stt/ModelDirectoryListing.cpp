/*
 * Forwards an endpoint to the listURL overload that takes its URL.
 */
#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "stt/ModelDirectory.h"

namespace LorvanCore {

std::optional<std::string> ModelDirectory::listURL(const CloudEndpoint& endpoint) { return listURL(endpoint.url); }

}  // namespace LorvanCore
