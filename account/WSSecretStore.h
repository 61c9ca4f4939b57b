#pragma once

#include <QString>

// Where sign-in tokens are kept. The application uses the system secret store; tests install an
// in-memory store before any account object is created, so they never wait on D-Bus.
class WSSecretStore
{
public:
    virtual ~WSSecretStore();

    // The stored secret, or the empty text when there is none.
    virtual QString read(const QString& key) = 0;
    // Stores value under key; the empty text removes the entry.
    virtual void write(const QString& key, const QString& value) = 0;
    // True when secrets survive the process (a system secret store answered).
    virtual bool isPersistent() const = 0;

    // The process-wide store: the one installed with setDefaultStore, else a system-keychain store
    // created on first use. Never deleted.
    static WSSecretStore* defaultStore();
    // Installs the process-wide store (takes ownership). Call before the account objects exist.
    static void setDefaultStore(WSSecretStore* store);
};
