#pragma once

#include <QString>
#include <QUrl>

// The one key under which a local file is known to tabs, the document registry and the
// recent-files store: its absolute, cleaned local path. Both the file-URL form and the plain
// path form are accepted; anything else gives an empty key.
class WSPathKey
{
public:
    static QString fromUrl(const QUrl& url);
    static QString fromText(const QString& text);
    static QUrl toUrl(const QString& key) { return QUrl::fromLocalFile(key); }
    // The file-URL text of a key, fully percent-encoded ('#', '?', '%' and spaces stay part of
    // the path when the text is parsed again); empty for an empty key.
    static QString toUrlText(const QString& key);
};
