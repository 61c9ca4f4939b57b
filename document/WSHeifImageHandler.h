#pragma once

#include <QByteArray>
#include <QImageIOHandler>
#include <QSize>

// Reads HEIC/HEIF pictures (phone photos) through libheif, so every place that reads a picture
// with QImageReader or QImage (stamps, pictures made into PDF pages, signature pictures, the
// views) takes them like PNG or JPEG. The primary image is read, turned and mirrored as its file
// says; a picture of more than 100 million pixels is refused before it is decoded.
class WSHeifImageHandler : public QImageIOHandler
{
public:
    // The largest file read into memory; no HEIC photo comes near it.
    static constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 100LL * 1000 * 1000;

    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;

    // True when the device's first bytes name a HEIF picture (an ISO media "ftyp" box with a
    // HEIF brand); the device is only peeked.
    static bool canRead(QIODevice* device);

private:
    // Reads the file and its header once; false when it is no readable HEIF picture.
    bool loadHeader() const;

    mutable bool m_headerTried = false;
    mutable bool m_headerOk = false;
    mutable QByteArray m_data;
    mutable QSize m_size;
    mutable bool m_hasAlpha = false;
};
