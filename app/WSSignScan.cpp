/*
 * Runs the phone-signature exchange: start() switches it on and fetches a QR code, newCode()
 * clears the old signature and message before each fetch, and each code's scanid starts a chain of
 * ask() calls in which every reply asks again until a signature, a failure or expiry ends it.
 * Every network callback holds a QPointer and checks m_active, so replies after destruction or
 * stop() end the chain; ask() also compares its id with m_scanId. Each setter emits its change
 * signal only when the value really differs.
 */
#include "WSSignScan.h"

#include "WSNetworkManager.h"
#include "WSUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

WSSignScan::WSSignScan(QObject* parent)
    : QObject(parent)
{
}

// An already active exchange still gets a fresh code, because newCode() runs either way.
void WSSignScan::start()
{
    if (!m_active) {
        m_active = true;
        emit activeChanged();
    }
    newCode();
}

// Requests already sent are not cancelled; their callbacks find m_active false and return.
void WSSignScan::stop()
{
    if (!m_active)
        return;
    m_active = false;
    emit activeChanged();
}

void WSSignScan::newCode()
{
    // Cleared before the request so the view stops showing the previous signature or error while
    // the new code is on its way.
    setHasSign(false);
    setMessage(QString());
    QPointer<WSSignScan> self(this);
    WSNetworkManager::instance()->requestScanCode([self](bool success, int, const QString&, const QJsonObject& data) {
        if (!self || !self->m_active)
            return;
        // A missing key reads as an empty string, which is handled like a failed request.
        const QString code = data.value(QStringLiteral("qrCodeBase64")).toVariant().toString();
        if (!success || code.isEmpty()) {
            self->setMessage(QStringLiteral("无法获取二维码，请检查网络后重新打开此页"));
            return;
        }
        self->setImage(code);
        // Stored before ask() so that the reply filter matches, and so that replies still arriving
        // for the previous code stop their chain.
        self->m_scanId = data.value(QStringLiteral("scanid")).toVariant().toString();
        emit self->scanIdChanged();
        self->ask(self->m_scanId);
    });
}

void WSSignScan::ask(const QString& scanId)
{
    if (scanId.isEmpty())
        return;
    QPointer<WSSignScan> self(this);
    WSNetworkManager::instance()->requestScanMessage(
        scanId, [self, scanId](bool success, int, const QString&, const QJsonObject& data) {
            // A reply for an older code, or after the window closed, asks no further.
            if (!self || !self->m_active || scanId != self->m_scanId)
                return;
            if (!success) {
                self->setMessage(QStringLiteral("与签名服务的连接已中断，请删除后重新扫码"));
                return;
            }
            const QJsonValue kind = data.value(QStringLiteral("type"));
            // A reply without "type" gives -1, which matches no branch below, so the chain ends
            // with no message.
            const int type = kind.isUndefined() ? -1 : kind.toVariant().toInt();
            if (type == 0 || type == 1) {
                // Nothing yet: the service holds the next question until something happens.
                self->ask(scanId);
            } else if (type == 2) {
                // A signed reply whose picture is rejected stops the chain with a message; the QR
                // code stays as the image.
                const QString image = signatureOf(data.value(QStringLiteral("svgContent")).toVariant().toString());
                if (image.isEmpty()) {
                    self->setMessage(QStringLiteral("收到的签名不是有效的 PNG 图片，请重新扫码"));
                    return;
                }
                self->setImage(image);
                self->setHasSign(true);
            } else if (type == 3 && !self->m_hasSign) {
                // The code expired unused.
                self->newCode();
            }
        });
}

QString WSSignScan::signatureOf(const QString& svgContent)
{
    // Text that is not a JSON object yields an empty object, so its "base64" value is empty and
    // goes through the same PNG check.
    const QJsonDocument json = QJsonDocument::fromJson(svgContent.toUtf8());
    const QString image = json.object().value(QStringLiteral("base64")).toString();
    // Only a whole PNG picture is shown, and so can be stored.
    return WSUtil::instance()->isPngDataUrl(image) ? image : QString();
}

void WSSignScan::setImage(const QString& image)
{
    if (m_image == image)
        return;
    m_image = image;
    emit imageChanged();
}

void WSSignScan::setHasSign(bool hasSign)
{
    if (m_hasSign == hasSign)
        return;
    m_hasSign = hasSign;
    emit hasSignChanged();
}

void WSSignScan::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}
