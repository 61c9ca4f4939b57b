/*
 * Keeps secrets in a hash for the life of the process. Writing an empty value removes the key, and
 * reading that key then returns an empty string.
 */
#pragma once

#include "WSSecretStore.h"

#include <QHash>

// Secrets held for the life of the process only.
class WSMemorySecretStore : public WSSecretStore
{
public:
    QString read(const QString& key) override { return m_values.value(key); }
    void write(const QString& key, const QString& value) override
    {
        if (value.isEmpty())
            m_values.remove(key);
        else
            m_values.insert(key, value);
    }
    bool isPersistent() const override { return false; }

private:
    QHash<QString, QString> m_values;
};
