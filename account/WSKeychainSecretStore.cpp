/*
 * Reads and writes secrets through QtKeychain jobs and keeps every value in a hash, so each key
 * reaches the keychain for a read at most once per process. Reads wait in a local event loop
 * bounded by the timeout, while writes are started and left to finish on their own. Any keychain
 * error other than a missing entry, or a timed-out read, clears m_available for good. From then on
 * both methods use the hash alone.
 */
#include "WSKeychainSecretStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Without a session bus every keychain back end fails, so do not even try.
bool sessionBusReachable()
{
    // Either an explicit bus address or the conventional bus socket under the runtime directory is
    // enough to try.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

WSKeychainSecretStore::WSKeychainSecretStore(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
    if (!sessionBusReachable())
        markUnavailable(QStringLiteral("no session bus"));
}

QString WSKeychainSecretStore::serviceName() const
{
    const QString org = QCoreApplication::organizationName();
    // Entries are filed under the application's organization name, or under a fixed name when none
    // is set.
    return org.isEmpty() ? QStringLiteral("Folidex") : org;
}

void WSKeychainSecretStore::markUnavailable(const QString& reason)
{
    // Only the first reason is logged; later failures change nothing.
    if (!m_available)
        return;
    m_available = false;
    qWarning().noquote() << "系统密钥库不可用，登录凭据只保存在内存中:" << reason;
}

QString WSKeychainSecretStore::read(const QString& key)
{
    // A cached key, even one cached as empty, is answered from memory.
    if (m_cache.contains(key) || !m_available)
        return m_cache.value(key);

    auto* job = new QKeychain::ReadPasswordJob(serviceName());
    // With autoDelete off, the job survives its finished signal, so error() and textData() can
    // still be read below. It is switched back on only when the wait times out.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);

    // Reads happen at start-up, before any window exists; a bounded wait keeps a silent
    // secret service from stalling the application.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&]() {
        finished = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(m_timeoutMs);
    job->start();
    // If the job finished during start(), the slot has already run and the loop is skipped.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    QString value;
    if (!finished) {
        markUnavailable(QStringLiteral("timeout"));
        // The job may still finish later; let it delete itself then.
        job->setAutoDelete(true);
        return m_cache.value(key);
    }
    // EntryNotFound is an ordinary empty result and keeps the keychain in use; the empty value is
    // cached too.
    if (job->error() == QKeychain::NoError)
        value = job->textData();
    else if (job->error() != QKeychain::EntryNotFound)
        markUnavailable(job->errorString());
    job->deleteLater();
    m_cache.insert(key, value);
    return value;
}

void WSKeychainSecretStore::write(const QString& key, const QString& value)
{
    // The hash is updated first, so the new value is readable at once even if the job later fails.
    m_cache.insert(key, value);
    if (!m_available)
        return;
    QKeychain::Job* job = nullptr;
    // An empty value deletes the entry rather than storing an empty secret.
    if (value.isEmpty()) {
        auto* del = new QKeychain::DeletePasswordJob(serviceName());
        job = del;
    } else {
        auto* w = new QKeychain::WritePasswordJob(serviceName());
        w->setTextData(value);
        job = w;
    }
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [this, job]() {
        const QKeychain::Error err = job->error();
        if (err != QKeychain::NoError && err != QKeychain::EntryNotFound)
            markUnavailable(job->errorString());
    });
    job->start();
}
