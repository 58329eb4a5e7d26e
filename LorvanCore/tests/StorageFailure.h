#pragma once
#include <gtest/gtest.h>

#include <optional>

#include "LorvanCore/Sync/ObjectStorageError.h"

namespace LorvanCore::testing {

// The error an operation fails with; a failure of the test when it does not fail so.
template <typename Operation>
ObjectStorageError storageFailure(Operation&& operation) {
    try {
        operation();
    } catch (const ObjectStorageError& error) {
        return error;
    }
    ADD_FAILURE() << "no ObjectStorageError";
    return {-1, std::nullopt, ""};
}

}  // namespace LorvanCore::testing
