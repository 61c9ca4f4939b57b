#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;

// One running Folidex per user. The first process listens on a local socket private to the
// user; a later launch hands its PDF files to it and exits, so a file opened from the desktop
// lands in the windows already open.
//
// Both ends check that the other runs as the same user (the kernel's peer credentials), so a
// socket name taken by somebody else neither receives the files nor hands any over.
//
// Wire format: one file-URL text per line (UTF-8), then the client closes the connection. The
// receiver checks every entry again (an existing local file with the suffix "pdf") before
// announcing it: the socket is the user's own, but nothing read from it is trusted blindly.
// Files that are not there travel too, so the running instance can say so.
class WSSingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit WSSingleInstance(QObject* parent = nullptr);
    ~WSSingleInstance() override;

    // The socket path: "folidex-<uid>.sock" in $XDG_RUNTIME_DIR when that is a folder of this
    // user closed to others, else in "folidex-<uid>" under the temporary folder, created 0700.
    // Empty when no such folder can be had (another user holds the name, it is a link, ...):
    // the application then runs on its own. FOLIDEX_INSTANCE_SOCKET overrides it (tests).
    static QString socketName();

    // Whether `path` is a real folder (not a link) owned by this user and closed to everybody
    // else. With `create`, a missing folder is made 0700, and a folder of this user that others
    // may enter is closed.
    static bool isPrivateFolder(const QString& path, bool create);

    // Whether the process at the other end of the connected local socket `fd` runs as this user.
    static bool peerIsThisUser(qintptr fd);

    // Hands files to a running instance. True when one answered and took them (the caller then
    // exits); false when none runs.
    static bool handOff(const QList<QUrl>& files, int timeoutMs = 3000);

    // Starts listening; a stale socket left by a crashed process is removed first.
    bool listen();
    bool isListening() const;

signals:
    // Files a later launch handed over; empty when it was started without files.
    void filesReceived(const QList<QUrl>& files);
    // Files a later launch was asked to open that are not there (local paths), after
    // filesReceived; only when there are any.
    void missingFilesReceived(const QStringList& paths);

private:
    void readConnection();
    QLocalServer* m_server = nullptr;
};
