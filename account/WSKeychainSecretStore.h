#pragma once

#include "WSSecretStore.h"

#include <QHash>

// Secrets in the system secret store (QtKeychain over the Secret Service or KWallet), with an
// in-memory copy. When no secret service answers (no session bus, none running, a timeout) the
// store falls back to memory only: the token then lasts until the process ends and is never
// written anywhere in clear.
class WSKeychainSecretStore : public WSSecretStore
{
public:
    explicit WSKeychainSecretStore(int timeoutMs = 5000);

    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;
    bool isPersistent() const override { return m_available; }

private:
    QString serviceName() const;
    void markUnavailable(const QString& reason);

    QHash<QString, QString> m_cache;
    bool m_available = true;
    int m_timeoutMs;
};
