#pragma once
#include "platform/foundation/testing/SessionLock.h"

namespace sessiontest {

using SessionLock = platform::testing::SessionLock;

// The test session has one keyring for every case running beside. Cases that store and clear the
// same accounts (the bucket's keys, an endpoint's token) hold this lock from storing to clearing, so
// one case's clean-up never takes the keys another case's application is about to read.
class KeyringLock : public SessionLock {
public:
    KeyringLock() : SessionLock("keyring") {}
};

}  // namespace sessiontest
