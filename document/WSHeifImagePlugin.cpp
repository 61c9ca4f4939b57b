/*
 * Tells Qt's image reader when to use the HEIF handler, and creates one handler per device. A
 * format named heic or heif is accepted outright; otherwise the device's first bytes decide.
 */
#include "WSHeifImagePlugin.h"

#include "WSHeifImageHandler.h"

#include <QtPlugin>

QImageIOPlugin::Capabilities WSHeifImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (format == "heic" || format == "heif")
        return CanRead;
    // Any other named format, or a device that cannot be peeked, is declined without reading.
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable())
        return {};
    return WSHeifImageHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* WSHeifImagePlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new WSHeifImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("heic") : format);
    return handler;
}

// Registered while the program loads, before any picture is read.
Q_IMPORT_PLUGIN(WSHeifImagePlugin)
