#pragma once

#include <QString>
#include <QtGlobal>

// What identifies the content of a file on disk without reading it: its size, modification time
// and inode. A document remembers the stamp of the file it was read from, so a file another
// program rewrote in place or replaced by a rename is noticed before it is overwritten.
class WSFileStamp
{
public:
    WSFileStamp() = default;

    // The stamp of the file at path (links followed); invalid when it cannot be read.
    static WSFileStamp ofPath(const QString& path);
    // The stamp of an open file.
    static WSFileStamp ofDescriptor(int fd);

    bool isValid() const { return m_valid; }
    qint64 size() const { return m_size; }

    bool operator==(const WSFileStamp& other) const;
    bool operator!=(const WSFileStamp& other) const { return !(*this == other); }

private:
    bool m_valid = false;
    qint64 m_size = 0;
    qint64 m_mtimeNs = 0;
    quint64 m_inode = 0;
    quint64 m_device = 0;
};
