#pragma once
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "LorvanCore/Sync/ObjectStorageClient.h"

namespace LorvanCore {

// The settings' test of a bucket configuration: keys saved, the bucket answers to them, and they may
// write (the layout manifest goes up). Uses no coordinator state.
namespace ConnectionTest {

using ClientFactory = std::function<std::optional<ObjectStorageClient>(const ObjectStorageConfig&)>;
// A sentence for the pane, or the error.
using Result = std::variant<std::string, ObjectStorageError>;

std::string manifestKey(const ObjectStorageConfig& config);
// One line of compact JSON describing where meetings lie and what a meeting folder holds.
std::string manifestBody(const ObjectStorageConfig& config);
// The token cancels the requests, so whoever waits for the answer may stop waiting at once.
Result run(const ObjectStorageConfig& config, const ClientFactory& makeClient = ObjectStorageClient::fromKeychain,
           std::stop_token stop = {});

}  // namespace ConnectionTest

}  // namespace LorvanCore
