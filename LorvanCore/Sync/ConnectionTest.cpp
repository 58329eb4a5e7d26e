/*
 * Tests a bucket configuration by building a client, checking the bucket and then writing the
 * layout manifest under the configured prefix. Each step runs only if the one before succeeded,
 * and failures come back as a value in the Result instead of as an exception from these requests.
 */
#include "LorvanCore/Sync/ConnectionTest.h"

#include <nlohmann/json.hpp>

namespace LorvanCore::ConnectionTest {

std::string manifestKey(const ObjectStorageConfig& config) {
    return config.normalizedPrefix() + "miravo.json";
}

std::string manifestBody(const ObjectStorageConfig& config) {
    // A prefix with a quote or a backslash stays valid JSON: the folder path is written as a JSON string.
    const std::string folders = nlohmann::json(config.normalizedPrefix() + "meetings/<meeting-id>/")
                                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "{\"app\":\"Miravo\",\"layout\":1,\"meetings\":" + folders +
           ",\"contents\":[\"transcript.json\",\"transcript.md\",\"session.json\",\"audio/<track>.m4a\"]}";
}

Result run(const ObjectStorageConfig& config, const ClientFactory& makeClient, std::stop_token stop) {
    const auto client = makeClient(config);
    // No client means no request is made; the configuration's own problem is preferred to the
    // general message about keys.
    if (!client)
        return ObjectStorageError(0, std::nullopt, config.problem().value_or("Save the access key and secret first."));
    try {
        client->checkBucket(stop);
        client->put(std::string_view(manifestBody(config)), manifestKey(config), "application/json", stop);
    } catch (const ObjectStorageError& error) {
        // Caught before std::exception so that the storage error keeps its status; other
        // exceptions are wrapped with status 0.
        return error;
    } catch (const std::exception& error) {
        return ObjectStorageError(0, std::nullopt, error.what());
    }
    return "Connected. Miravo can read and write " + config.bucket + "/" + config.normalizedPrefix() + ".";
}

}  // namespace LorvanCore::ConnectionTest
