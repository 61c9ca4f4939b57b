/*
 * Installs an update bundle, a gzip-compressed tar, into the prefix Folidex runs from. install
 * first asks blockedReason whether the prefix may be touched and reads the old manifest. It then
 * unpacks the bundle with unpack into a staging folder inside the prefix and writes a fresh
 * manifest listing exactly the unpacked files. Finally it moves each old file aside and each new
 * file in by rename, undoing every step in reverse on the first failure. The tar reader accepts
 * only regular files and folders, with paths checked by cleanRelativePath, and the staging folder
 * is removed whatever the outcome.
 */
#include "WSUpdateInstaller.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Limits on a bundle: at most 20000 header records (long-name and pax records count too), paths of
// at most 1024 characters and 32 parts, and long-name records of at most 8192 bytes.
constexpr int kMaxEntries = 20000;
constexpr int kMaxPathLength = 1024;
constexpr int kMaxDepth = 32;
constexpr qint64 kMaxLongName = 8192;

using Result = WSUpdateInstaller::Result;

Result fail(const QString& message)
{
    return Result { false, message };
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// lstat, so a symbolic link counts as existing even when it points nowhere; st, when given,
// receives the result.
bool lexists(const QString& path, struct stat* st = nullptr)
{
    struct stat local;
    return ::lstat(encoded(path).constData(), st ? st : &local) == 0;
}

// Reads a gzip file as one stream of exact-sized pieces.
class GzipStream
{
public:
    explicit GzipStream(const QString& path)
    {
        m_fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
        std::memset(&m_z, 0, sizeof(m_z));
        // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a raw zlib
        // stream.
        m_ok = m_fd >= 0 && inflateInit2(&m_z, 16 + MAX_WBITS) == Z_OK;
    }
    ~GzipStream()
    {
        if (m_fd >= 0) {
            inflateEnd(&m_z);
            ::close(m_fd);
        }
    }
    bool isOpen() const { return m_ok; }

    // Fills buf with exactly n bytes; false at the end of the stream or on damaged data.
    bool read(char* buf, size_t n)
    {
        // Copies from the inflated buffer and refills it as often as needed; e.g. n = 100000 with
        // 65536 bytes buffered takes those, then refills for the remaining 34464.
        while (n > 0) {
            if (m_outPos == m_outLen && !refill())
                return false;
            const size_t take = std::min(n, m_outLen - m_outPos);
            std::memcpy(buf, m_out + m_outPos, take);
            m_outPos += take;
            buf += take;
            n -= take;
        }
        return true;
    }
    bool skip(qint64 n)
    {
        char scratch[4096];
        while (n > 0) {
            // Skipping goes through read, so skipped bytes are still inflated and checked like any
            // others.
            const size_t take = size_t(std::min<qint64>(n, sizeof(scratch)));
            if (!read(scratch, take))
                return false;
            n -= qint64(take);
        }
        return true;
    }
    // The gzip stream ended cleanly (its trailer and checksum were read).
    bool ended() const { return m_ended; }
    bool damaged() const { return m_damaged; }

private:
    bool refill()
    {
        if (!m_ok || m_ended)
            return false;
        // The output buffer is always fully consumed before a refill, so it restarts at offset 0.
        m_outPos = m_outLen = 0;
        // Loops because inflate may take input without producing output, as while it reads the
        // gzip header.
        while (m_outLen == 0) {
            if (m_z.avail_in == 0) {
                const ssize_t got = ::read(m_fd, m_in, sizeof(m_in));
                if (got < 0 && errno == EINTR)
                    continue;
                // A read of 0 bytes is end of file before Z_STREAM_END, so the compressed stream
                // was cut short.
                if (got <= 0) {
                    m_damaged = true; // the file ended inside the compressed stream
                    return false;
                }
                m_z.next_in = reinterpret_cast<Bytef*>(m_in);
                m_z.avail_in = uInt(got);
            }
            m_z.next_out = reinterpret_cast<Bytef*>(m_out);
            m_z.avail_out = sizeof(m_out);
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            m_outLen = sizeof(m_out) - m_z.avail_out;
            // The last bytes after Z_STREAM_END are still handed out; later calls return false
            // with m_ended set, which unpack takes as a clean end.
            if (rc == Z_STREAM_END) {
                m_ended = true;
                return m_outLen > 0;
            }
            // Z_BUF_ERROR only means no progress was possible with this input; the loop then reads
            // more.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                m_damaged = true;
                return false;
            }
        }
        return true;
    }

    int m_fd = -1;
    bool m_ok = false;
    bool m_ended = false;
    bool m_damaged = false;
    z_stream m_z;
    char m_in[65536];
    char m_out[65536];
    size_t m_outPos = 0;
    size_t m_outLen = 0;
};

// A numeric header field: octal digits, possibly padded by spaces or NULs. Base-256 values (sizes
// beyond 8 GiB) are refused, as is anything else.
bool octalField(const char* field, int length, qint64* value)
{
    qint64 v = 0;
    int i = 0;
    while (i < length && field[i] == ' ')
        ++i;
    bool any = false;
    // Each digit shifts in three bits, and the check before it refuses a value that would overflow
    // qint64; e.g. "0000644 " gives 420.
    for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (std::numeric_limits<qint64>::max() >> 3))
            return false;
        v = (v << 3) | (field[i] - '0');
        any = true;
    }
    for (; i < length; ++i) {
        if (field[i] != ' ' && field[i] != '\0')
            return false;
    }
    *value = v;
    // A field of only blanks stores 0 but reports false.
    return any;
}

QString fieldText(const char* field, int length)
{
    return QFile::decodeName(QByteArray(field, int(strnlen(field, size_t(length)))));
}

bool headerChecksumMatches(const char* h)
{
    qint64 stored = 0;
    if (!octalField(h + 148, 8, &stored))
        return false;
    qint64 sum = 0;
    // The tar header checksum is the sum of all 512 bytes as unsigned values, with the eight
    // checksum bytes at 148–155 counted as spaces.
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    return sum == stored;
}

// The "path" record of a pax extended header, if any.
QString paxPath(const QByteArray& data)
{
    QString path;
    int pos = 0;
    while (pos < data.size()) {
        // Each pax record is "<length> <key>=<value>\n", where length counts the whole record;
        // e.g. for "13 path=a/bc\n" the key-value text is 13 - 2 - 2 = 9 characters, "path=a/bc".
        const int space = data.indexOf(' ', pos);
        if (space < 0)
            break;
        bool ok = false;
        const int length = data.mid(pos, space - pos).toInt(&ok);
        // A bad or overlong length ends parsing, keeping whatever path was already found; a later
        // path record replaces an earlier one.
        if (!ok || length <= space - pos || pos + length > data.size())
            break;
        const QByteArray record = data.mid(space + 1, length - (space - pos) - 2);
        if (record.startsWith("path="))
            path = QString::fromUtf8(record.mid(5));
        pos += length;
    }
    return path;
}

// Creates root/relativeDir one part at a time; a non-folder on the way fails the call, while an
// EEXIST from mkdir does not.
bool mkdirs(const QString& root, const QString& relativeDir, mode_t mode)
{
    if (relativeDir.isEmpty())
        return true;
    QString path = root;
    const QStringList parts = relativeDir.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        struct stat st;
        // Followed: a prefix folder the user made a link to elsewhere stays usable.
        if (::stat(encoded(path).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (::mkdir(encoded(path).constData(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// "a/b/c" gives "a/b"; a name without a slash gives the empty text, which the callers treat as the
// root itself.
QString parentOf(const QString& relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

// Retries after EINTR and after short writes; a write of zero bytes counts as failure.
bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Replacing or adding files needs both write and search permission on the folder.
bool isWritableDir(const QString& path)
{
    return ::access(encoded(path).constData(), W_OK | X_OK) == 0;
}

// The deepest existing folder on the way to root/relative.
QString nearestExistingDir(const QString& root, const QString& relative)
{
    // Walks up from the parent of relative; e.g. for share/folidex/x/y with only share existing
    // under root, it returns root/share.
    QString dir = parentOf(relative);
    while (!dir.isEmpty() && !lexists(root + QLatin1Char('/') + dir))
        dir = parentOf(dir);
    return dir.isEmpty() ? root : root + QLatin1Char('/') + dir;
}

// Where a file of Folidex may be in a prefix other programs share: its program, its own folders
// under lib/ and share/ (and its licence and notices under share/doc/), its desktop entry and its
// icons. A new file of a bundle anywhere else
// (a Python path file, another program's folder, a shell's start-up file) would be picked up by
// other programs, so a bundle naming one is refused.
bool isFolidexPlace(const QString& relative)
{
    // Anchored at both ends: share/folidex/icons/a.png and bin/folidex match, while share/folidex
    // alone and bin/folidex-helper do not.
    static const QRegularExpression places(QStringLiteral(
        "^(bin/folidex"
        "|(lib|share|share/doc)/folidex/.+"
        "|share/applications/folidex\\.desktop"
        "|share/pixmaps/folidex\\.(png|svg|xpm)"
        "|share/icons/hicolor/[0-9a-z]+(@[0-9]+)?/apps/folidex\\.(png|svg))$"));
    return places.match(relative).hasMatch();
}

bool belongsToDistribution(const QString& root)
{
    // The canonical path resolves links, so a prefix reached through a link into /usr is still
    // recognised.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    if (canonical == QLatin1String("/") || canonical == QLatin1String("/usr")
        || (canonical.startsWith(QLatin1String("/usr/")) && !canonical.startsWith(QLatin1String("/usr/local"))))
        return true;
    // A package of the distribution lists its files in dpkg's database.
    const QByteArray binary = encoded(canonical + QStringLiteral("/bin/folidex"));
    const QFileInfoList lists = QDir(QStringLiteral("/var/lib/dpkg/info"))
                                    .entryInfoList(QStringList { QStringLiteral("folidex*.list") }, QDir::Files);
    for (const QFileInfo& list : lists) {
        QFile f(list.filePath());
        if (f.open(QIODevice::ReadOnly) && f.size() < 16 * 1024 * 1024) {
            const QList<QByteArray> lines = f.readAll().split('\n');
            // Each .list line is one absolute path, so only a whole-line match counts.
            if (lines.contains(binary))
                return true;
        }
    }
    return false;
}

} // namespace

QString WSUpdateInstaller::manifestName()
{
    return QStringLiteral("share/folidex/install-manifest.txt");
}

// Returns the empty text for any path it refuses: empty, absolute, longer than 1024 characters,
// containing control characters, DEL or a backslash, with a ".." part, or deeper than 32 parts.
QString WSUpdateInstaller::cleanRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.size() > kMaxPathLength)
        return QString();
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return QString();
    }
    QStringList parts;
    const QStringList raw = path.split(QLatin1Char('/'));
    for (const QString& part : raw) {
        // Empty and "." parts are dropped, so "./bin//folidex" becomes "bin/folidex", and "./"
        // becomes empty.
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return QString();
        parts << part;
    }
    if (parts.size() > kMaxDepth)
        return QString();
    return parts.join(QLatin1Char('/'));
}

// One unacceptable line makes the whole manifest invalid rather than being skipped; blank lines
// and # comments are ignored, duplicates are kept once, and a manifest without bin/folidex is
// invalid.
QStringList WSUpdateInstaller::readManifest(const QString& root, bool* ok)
{
    if (ok)
        *ok = false;
    QFile file(root + QLatin1Char('/') + manifestName());
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return {};
    QStringList paths;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QString text = QFile::decodeName(line).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        const QString clean = cleanRelativePath(text);
        if (clean.isEmpty())
            return {};
        if (!paths.contains(clean))
            paths << clean;
    }
    if (!paths.contains(QStringLiteral("bin/folidex")))
        return {};
    if (ok)
        *ok = true;
    return paths;
}

// The empty text means install may go ahead; otherwise it is the message for the user. The root
// must be a folder that the distribution does not own, with a valid manifest, and must be
// writable. Each listed file and the manifest itself must be a non-folder owned by this user in a
// writable folder, or, when absent, have a writable nearest existing folder.
QString WSUpdateInstaller::blockedReason(const QString& root)
{
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return QStringLiteral("无法确定 Folidex 的安装位置，无法自动更新。请手动安装新版本。");
    if (belongsToDistribution(root))
        return QStringLiteral("Folidex 由系统的软件包管理器安装，请通过软件包管理器更新。");
    bool ok = false;
    const QStringList paths = readManifest(root, &ok);
    if (!ok)
        return QStringLiteral("安装目录 %1 中没有 Folidex 的安装清单，无法安全地自动更新。请手动安装新版本。")
            .arg(QDir::toNativeSeparators(root));
    const uid_t me = ::geteuid();
    if (!isWritableDir(root))
        return QStringLiteral("没有写入安装目录 %1 的权限，无法自动更新。").arg(QDir::toNativeSeparators(root));
    QStringList all = paths;
    all << manifestName();
    for (const QString& p : all) {
        const QString full = root + QLatin1Char('/') + p;
        struct stat st;
        if (::lstat(encoded(full).constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return QStringLiteral("安装清单中的 %1 是一个文件夹，无法自动更新。").arg(full);
            // Replacing a file is a rename in its folder, so the folder's permission matters as
            // well as the file's owner.
            if (st.st_uid != me || !isWritableDir(QFileInfo(full).absolutePath()))
                return QStringLiteral("没有更新 %1 的权限，无法自动更新。").arg(full);
        } else if (!isWritableDir(nearestExistingDir(root, p))) {
            return QStringLiteral("没有写入 %1 的权限，无法自动更新。").arg(nearestExistingDir(root, p));
        }
    }
    return QString();
}

// Reads tar records until the all-zero end block and writes only folders and regular files under
// dest. files receives each written path in bundle order, and maxBytes limits the summed file
// sizes.
WSUpdateInstaller::Result WSUpdateInstaller::unpack(const QString& bundle, const QString& dest, qint64 maxBytes,
                                                    QStringList* files)
{
    GzipStream in(bundle);
    if (!in.isOpen())
        return fail(QStringLiteral("无法读取更新包"));
    const QString damaged = QStringLiteral("更新包已损坏或不完整");
    qint64 total = 0;
    int entries = 0;
    QString longName;
    QSet<QString> written;
    char header[512];
    bool sawEnd = false;
    while (!sawEnd) {
        if (!in.read(header, sizeof(header)))
            return fail(damaged);
        // A single zero block ends the entries; the rest of the stream is drained and checked
        // after the loop.
        if (std::all_of(header, header + 512, [](char c) { return c == 0; })) {
            sawEnd = true; // the end-of-archive marker
            break;
        }
        if (!headerChecksumMatches(header))
            return fail(damaged);
        if (++entries > kMaxEntries)
            return fail(QStringLiteral("更新包中的文件过多"));
        qint64 size = 0;
        if (!octalField(header + 124, 12, &size) || size < 0)
            return fail(damaged);
        // Contents fill whole 512-byte blocks: a 1000-byte file takes 1024.
        const qint64 padded = (size + 511) / 512 * 512;
        const char type = header[156];

        // Records that describe the next entry.
        if (type == 'L' || type == 'x') {
            // GNU long-name ('L') and pax ('x') records only name the next entry; their data is
            // read whole, then cut to its stated size.
            if (size > kMaxLongName)
                return fail(damaged);
            QByteArray data(int(padded), '\0');
            if (!in.read(data.data(), size_t(padded)))
                return fail(damaged);
            data.truncate(int(size));
            longName = type == 'L' ? QFile::decodeName(data.left(int(strnlen(data.constData(), size_t(size)))))
                                   : paxPath(data);
            continue;
        }
        // Global pax and GNU long-link records are skipped, their contents unused.
        if (type == 'g' || type == 'K') {
            if (!in.skip(padded))
                return fail(damaged);
            continue;
        }

        // A pending long name wins over the header's 100-byte name; otherwise a ustar prefix at
        // offset 345 is joined in front.
        QString name = longName;
        longName.clear();
        if (name.isEmpty()) {
            name = fieldText(header, 100);
            const bool ustar = std::memcmp(header + 257, "ustar", 5) == 0;
            const QString prefix = ustar ? fieldText(header + 345, 155) : QString();
            if (!prefix.isEmpty())
                name = prefix + QLatin1Char('/') + name;
        }
        const QString relative = cleanRelativePath(name);
        // A name such as "./" cleans to nothing yet names the archive's top folder: allowed for a
        // folder entry, refused for a file.
        const bool isRoot = !name.isEmpty() && relative.isEmpty()
            && QDir::cleanPath(QLatin1Char('/') + name) == QLatin1String("/");
        if (relative.isEmpty() && !isRoot)
            return fail(QStringLiteral("更新包中有不允许的路径：%1").arg(name.left(200)));

        if (type == '5') {
            if (!in.skip(padded))
                return fail(damaged);
            if (!isRoot && !mkdirs(dest, relative, 0755))
                return fail(QStringLiteral("无法解包更新包中的文件夹 %1").arg(relative));
            continue;
        }
        // '0' and NUL are regular files and '7' contiguous files, all written the same way.
        if (type != '0' && type != '\0' && type != '7') {
            // Links (which could lead out of the tree), devices and FIFOs are never installed.
            return fail(QStringLiteral("更新包中有不允许的条目（链接或特殊文件）：%1").arg(name.left(200)));
        }
        if (isRoot)
            return fail(damaged);
        if (written.contains(relative))
            return fail(QStringLiteral("更新包中有重复的文件：%1").arg(relative));
        // Written as maxBytes - total so the sum cannot overflow; e.g. with 100 MB allowed and 95
        // MB already written, a 6 MB file stops the unpack.
        if (size > maxBytes - total)
            return fail(QStringLiteral("更新包解包后过大（超过 %1 MB），已停止安装").arg(maxBytes / (1024 * 1024)));
        total += size;
        if (!mkdirs(dest, parentOf(relative), 0755))
            return fail(QStringLiteral("无法解包更新包中的 %1").arg(relative));

        qint64 mode = 0;
        octalField(header + 100, 8, &mode);
        // Safe modes whatever the bundle says: executable or not, never setuid, setgid, or
        // writable by group or others.
        const mode_t safeMode = (mode & 0111) ? 0755 : 0644;
        const QString target = dest + QLatin1Char('/') + relative;
        // With O_EXCL and O_NOFOLLOW, an existing file or link at the target makes open fail
        // instead of being written through; the file starts at 0600 and gets its final mode after
        // its contents.
        const int fd = ::open(encoded(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(QStringLiteral("无法解包更新包中的 %1：%2").arg(relative, QString::fromLocal8Bit(std::strerror(errno))));
        bool ok = true;
        qint64 left = size;
        char buf[65536];
        while (ok && left > 0) {
            const size_t take = size_t(std::min<qint64>(left, sizeof(buf)));
            ok = in.read(buf, take);
            if (!ok)
                break;
            if (!writeAll(fd, buf, take)) {
                const int err = errno;
                ::close(fd);
                return fail(QStringLiteral("无法写入 %1：%2").arg(relative, QString::fromLocal8Bit(std::strerror(err))));
            }
            left -= qint64(take);
        }
        // Mode and fsync come before close, so each unpacked file is complete on disk before
        // install renames it in.
        ok = ok && ::fchmod(fd, safeMode) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        // The padding after the contents is skipped so the next read starts on a header.
        if (!ok || !in.skip(padded - size))
            return fail(damaged);
        written.insert(relative);
        if (files)
            files->append(relative);
    }
    // Whatever follows the end marker must still be a complete gzip stream: a cut file is damaged
    // even where the cut falls after the last entry.
    char rest[4096];
    // Reads what remains one byte at a time until the stream ends or proves damaged.
    while (in.read(rest, 1)) {
    }
    if (in.damaged() || !in.ended())
        return fail(damaged);
    return Result { true, QString() };
}

WSUpdateInstaller::Result WSUpdateInstaller::install(const QString& bundle, const QString& rootPath)
{
    // cleanPath drops a trailing slash and "." parts, so every path built from root has one form.
    const QString root = QDir::cleanPath(rootPath);
    const QString blocked = blockedReason(root);
    if (!blocked.isEmpty())
        return fail(blocked);
    bool manifestOk = false;
    // The old manifest names the files this update may replace and, during the swap, moves aside.
    const QStringList old = readManifest(root, &manifestOk);
    if (!manifestOk)
        return fail(QStringLiteral("安装清单无效"));

    // Staging inside the prefix keeps every swap below a rename on one file system.
    QByteArray stageTemplate = encoded(root + QStringLiteral("/.folidex-update-XXXXXX"));
    // mkdtemp fills in the XXXXXX in place, so stageTemplate then holds the created folder's name.
    if (!::mkdtemp(stageTemplate.data()))
        return fail(QStringLiteral("无法在 %1 中创建临时文件夹").arg(root));
    const QString stage = QFile::decodeName(stageTemplate);
    struct StageGuard
    {
        QString path;
        // Removes the staging folder on every return, on success together with the old files moved
        // aside.
        ~StageGuard() { QDir(path).removeRecursively(); }
    } guard { stage };
    const QString fresh = stage + QStringLiteral("/new");
    const QString kept = stage + QStringLiteral("/old");
    // new holds the unpacked bundle and old the files moved aside during the swap.
    if (::mkdir(encoded(fresh).constData(), 0755) != 0 || ::mkdir(encoded(kept).constData(), 0700) != 0)
        return fail(QStringLiteral("无法在 %1 中创建临时文件夹").arg(root));

    // Unpacked, a bundle may take ten times its download and no more than the disk has free.
    qint64 maxBytes = QFileInfo(bundle).size() * 10;
    struct statvfs vfs;
    if (::statvfs(encoded(stage).constData(), &vfs) == 0)
        maxBytes = std::min<qint64>(maxBytes, qint64(vfs.f_bavail) * qint64(vfs.f_frsize));
    QStringList files;
    const Result unpacked = unpack(bundle, fresh, maxBytes, &files);
    if (!unpacked.ok)
        return unpacked;
    const QString binary = fresh + QStringLiteral("/bin/folidex");
    struct stat st;
    // lstat, so the binary must itself be a regular file executable by its owner.
    if (::lstat(encoded(binary).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return fail(QStringLiteral("更新包中没有可执行的 bin/folidex"));

    // The new manifest is written here, never taken from the bundle.
    files.removeAll(manifestName());
    files.sort();
    {
        // A bundle made by `cmake --install` brings a manifest of its own: ours replaces it.
        ::unlink(encoded(fresh + QLatin1Char('/') + manifestName()).constData());
        if (!mkdirs(fresh, parentOf(manifestName()), 0755))
            return fail(QStringLiteral("无法写入安装清单"));
        QByteArray text = "# Files installed by Folidex; an update replaces exactly these.\n";
        for (const QString& f : files)
            text += encoded(f) + '\n';
        const int fd = ::open(encoded(fresh + QLatin1Char('/') + manifestName()).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && writeAll(fd, text.constData(), size_t(text.size())) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            return fail(QStringLiteral("无法写入安装清单"));
    }
    QStringList incoming = files;
    incoming << manifestName();

    // A bundle may bring new files, but only where Folidex's own files live, and never one that
    // is already there and not ours.
    const QSet<QString> ours(old.begin(), old.end());
    // Each new path must be in the old manifest, or else be free and in a Folidex place; no
    // incoming path may be an existing folder in the prefix.
    for (const QString& p : files) {
        const QString full = root + QLatin1Char('/') + p;
        if (!ours.contains(p) && lexists(full))
            return fail(QStringLiteral("更新包中的 %1 会覆盖不属于 Folidex 的文件，已停止安装").arg(full));
        if (!ours.contains(p) && !isFolidexPlace(p))
            return fail(QStringLiteral("更新包中的 %1 不在 Folidex 自己的文件夹中，已停止安装").arg(p));
        struct stat existing;
        if (::lstat(encoded(full).constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
            return fail(QStringLiteral("%1 是一个文件夹，已停止安装").arg(full));
    }

    // The swap: every old file aside, every new file in; on any failure undone in reverse.
    QStringList everything = old;
    // Old paths keep manifest order, followed by new paths not among them. Each one is moved aside
    // if it exists and placed if incoming, so an old file the bundle no longer has leaves with the
    // staging folder.
    for (const QString& p : incoming) {
        if (!everything.contains(p))
            everything << p;
    }
    struct Step
    {
        QString path;
        bool movedAside = false;
        bool placed = false;
    };
    std::vector<Step> done;
    // Runs newest first: a placed file is unlinked, then the file moved aside is renamed back to
    // its place.
    auto undo = [&]() {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            const QString live = root + QLatin1Char('/') + it->path;
            if (it->placed)
                ::unlink(encoded(live).constData());
            if (it->movedAside)
                ::rename(encoded(kept + QLatin1Char('/') + it->path).constData(), encoded(live).constData());
        }
    };
    const QSet<QString> incomingSet(incoming.begin(), incoming.end());
    for (const QString& p : everything) {
        Step step { p };
        const QString live = root + QLatin1Char('/') + p;
        QString error;
        if (lexists(live)) {
            if (!mkdirs(kept, parentOf(p), 0700)
                || ::rename(encoded(live).constData(), encoded(kept + QLatin1Char('/') + p).constData()) != 0)
                error = QString::fromLocal8Bit(std::strerror(errno));
            else
                step.movedAside = true;
        }
        if (error.isEmpty() && incomingSet.contains(p)) {
            if (!mkdirs(root, parentOf(p), 0755)
                || ::rename(encoded(fresh + QLatin1Char('/') + p).constData(), encoded(live).constData()) != 0)
                error = QString::fromLocal8Bit(std::strerror(errno));
            else
                step.placed = true;
        }
        // A step is recorded even when it fails, so undo restores a file moved aside whose
        // replacement could not be placed.
        done.push_back(step);
        if (!error.isEmpty()) {
            undo();
            return fail(QStringLiteral("无法替换 %1：%2").arg(live, error));
        }
    }
    // Syncs the prefix folder after the renames; when it cannot be opened, the install still
    // counts as done.
    const int dirFd = ::open(encoded(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    qDebug().noquote() << "更新已安装到" << root << QStringLiteral("（%1 个文件）").arg(incoming.size());
    return Result { true, QString() };
}
