#pragma once

#include <QObject>
#include <QString>

// The phone-scan exchange of "添加签名": a QR code from the account service, then asking the
// service (which holds each question until something happens) whether the phone has sent a
// signature; a whole PNG picture becomes the signature, an expired code is replaced by a new one.
// Replies for an older code, or after stop(), ask no further.
class WSSignScan : public QObject
{
    Q_OBJECT
    // The exchange is on (from start() until stop()).
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString scanId READ scanId NOTIFY scanIdChanged)
    // The QR code as a data URL, or once signed on the phone, the signature.
    Q_PROPERTY(QString image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool hasSign READ hasSign NOTIFY hasSignChanged)
    // What went wrong, in words; empty while all is well.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit WSSignScan(QObject* parent = nullptr);

    bool active() const { return m_active; }
    QString scanId() const { return m_scanId; }
    QString image() const { return m_image; }
    bool hasSign() const { return m_hasSign; }
    QString message() const { return m_message; }

    Q_INVOKABLE void start();
    // A new code: the signature shown so far is dropped.
    Q_INVOKABLE void newCode();
    Q_INVOKABLE void stop();

    // The picture a signed reply carries: svgContent is JSON text with a "base64" data URL; empty
    // when it is not a whole PNG picture.
    static QString signatureOf(const QString& svgContent);

signals:
    void activeChanged();
    void scanIdChanged();
    void imageChanged();
    void hasSignChanged();
    void messageChanged();

private:
    void ask(const QString& scanId);
    void setImage(const QString& image);
    void setHasSign(bool hasSign);
    void setMessage(const QString& message);

    bool m_active = false;
    QString m_scanId;
    QString m_image;
    bool m_hasSign = false;
    QString m_message;
};
