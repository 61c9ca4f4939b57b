#pragma once

#include <QByteArray>
#include <QString>

// The user's own settings and data (the sign-in record, phone and e-mail, the recent-files
// database) are kept from other users of the machine: their folders are 0700 and their files
// 0600, whatever the umask.
class WSPrivateFiles
{
public:
    // Creates `folder` (and any missing parents, each 0700) and closes it to others.
    static bool makePrivateFolder(const QString& folder);

    // Makes the folder of `file` private, then creates `file` empty with mode 0600 when it is
    // missing, or closes it to others when it exists. Tools that rewrite the file (SQLite,
    // QSettings) keep the mode of the file they find.
    static bool makePrivateFile(const QString& file);

    // Writes bytes as the whole new content of `file` (0600): into a temporary file beside it,
    // synced, then renamed over it, so a reader never sees half of it and a failure leaves the
    // old content. False when any step fails.
    static bool writeFile(const QString& file, const QByteArray& bytes);
};
