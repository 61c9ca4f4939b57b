/*
 * Holds the one process-wide secret store: whatever setDefaultStore installed, or else a keychain
 * store made on the first request.
 */
#include "WSSecretStore.h"

#include "WSKeychainSecretStore.h"

namespace {
WSSecretStore* g_defaultStore = nullptr;
}

WSSecretStore::~WSSecretStore() = default;

WSSecretStore* WSSecretStore::defaultStore()
{
    if (!g_defaultStore)
        g_defaultStore = new WSKeychainSecretStore();
    return g_defaultStore;
}

void WSSecretStore::setDefaultStore(WSSecretStore* store)
{
    g_defaultStore = store;
}
