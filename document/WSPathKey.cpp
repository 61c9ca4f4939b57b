#include "WSPathKey.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString clean(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    return QDir::cleanPath(path);
}
}

QString WSPathKey::fromUrl(const QUrl& url)
{
    if (url.isLocalFile())
        return clean(url.toLocalFile());
    if (url.scheme().isEmpty())
        // A plain path that travelled as a URL: '#' and '?' in it were parsed as fragment and
        // query, so take the whole decoded text back.
        return clean(url.toString(QUrl::FullyDecoded));
    return {};
}

QString WSPathKey::fromText(const QString& text)
{
    if (text.startsWith(QLatin1String("file:")))
        return fromUrl(QUrl(text));
    return clean(text);
}

QString WSPathKey::toUrlText(const QString& key)
{
    if (key.isEmpty())
        return {};
    return QUrl::fromLocalFile(key).toString(QUrl::FullyEncoded);
}
