#pragma once
// The credential store keeps what it read for the process's life; a test that changes the keyring
// under it starts it afresh.

namespace LorvanCore::testing {

// Forgets the store's cached values and declined prompts, and that the old token file was carried
// over. Defined beside the store's state (LorvanCore/Settings/CredentialStore.cpp).
void resetCredentialStore();

}  // namespace LorvanCore::testing
