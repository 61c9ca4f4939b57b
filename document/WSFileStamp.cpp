/*
 * Takes a stamp of a regular file from stat() by path or fstat() by descriptor; a missing file, a
 * directory or a failed call gives the default, invalid stamp. Two stamps match only when size,
 * nanosecond modification time, inode and device all agree, or when both are invalid.
 */
#include "WSFileStamp.h"

#include <QFile>

#include <sys/stat.h>

WSFileStamp WSFileStamp::ofPath(const QString& path)
{
    WSFileStamp stamp;
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.m_valid = true;
    stamp.m_size = qint64(st.st_size);
    // Seconds and nanoseconds become one count, so a rewrite within the same second still gives a
    // different stamp.
    stamp.m_mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + qint64(st.st_mtim.tv_nsec);
    stamp.m_inode = quint64(st.st_ino);
    stamp.m_device = quint64(st.st_dev);
    return stamp;
}

WSFileStamp WSFileStamp::ofDescriptor(int fd)
{
    WSFileStamp stamp;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.m_valid = true;
    stamp.m_size = qint64(st.st_size);
    stamp.m_mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + qint64(st.st_mtim.tv_nsec);
    stamp.m_inode = quint64(st.st_ino);
    stamp.m_device = quint64(st.st_dev);
    return stamp;
}

bool WSFileStamp::operator==(const WSFileStamp& other) const
{
    if (m_valid != other.m_valid)
        return false;
    if (!m_valid)
        return true;
    return m_size == other.m_size && m_mtimeNs == other.m_mtimeNs && m_inode == other.m_inode
        && m_device == other.m_device;
}
