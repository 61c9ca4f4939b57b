#pragma once

#include <QImageIOPlugin>

// The HEIC/HEIF picture format for QImageReader, compiled into every program that links the
// document library (Qt's own image plug-ins have none on Linux).
class WSHeifImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "WSHeifImagePlugin.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
