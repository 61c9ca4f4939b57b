/*
 * Decides whether Qt Quick draws with its software renderer. choose calls probe, which reads
 * environment variables and, depending on the platform plug-in, either queries the X server's
 * extensions or lists /dev/dri. softwareOnly then decides from that Machine without any further
 * I/O, and choose sets the graphics API when the answer is software.
 */
#include "WSSceneGraphBackend.h"

#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <cstring>
#include <iterator>

// Only warnings show by default, so the decision line logged in choose appears only when this
// category is enabled.
Q_LOGGING_CATEGORY(lcRenderer, "folidex.renderer", QtWarningMsg)

namespace {

// A DISPLAY naming a host ("host:0", "localhost:10.0" from ssh) is reached over the network: the
// server's direct-rendering extensions cannot serve a client on another machine, so GL there is
// indirect or software. A local socket is ":0", "unix:0" or a path (macOS's XQuartz).
bool remoteDisplay(const QString& display)
{
    // The last colon separates the display number. A colon at index 0 (":0") or no colon at all
    // means local. "localhost:10.0" gives host "localhost", which is remote; "unix:0" is local.
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString host = display.left(colon);
    return host != QLatin1String("unix") && !host.startsWith(QLatin1Char('/'));
}

bool environmentTrue(const char* name)
{
    // Anything but empty, "0", "false" or "no" counts as true, ignoring case and surrounding
    // spaces, so "1", "yes" and "TRUE" all do.
    const QByteArray value = qgetenv(name).trimmed().toLower();
    return !value.isEmpty() && value != "0" && value != "false" && value != "no";
}

#if QT_CONFIG(xcb)
QStringList directRenderingExtensions(xcb_connection_t* connection)
{
    static const char* const names[] = { "DRI3", "DRI2", "NV-GLX" };
    // All three queries are sent before any reply is read, so they share one round trip. A null
    // reply counts as absent, and each reply is freed with free.
    xcb_query_extension_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_query_extension(connection, uint16_t(std::strlen(names[i])), names[i]);
    QStringList present;
    for (size_t i = 0; i < std::size(names); ++i) {
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookies[i], nullptr);
        if (reply && reply->present)
            present << QString::fromLatin1(names[i]);
        free(reply);
    }
    return present;
}
#endif

} // namespace

bool WSSceneGraphBackend::softwareOnly(const Machine& machine)
{
    // Order matters: the user's choice beats LIBGL_ALWAYS_SOFTWARE, which beats the platform
    // checks.
    if (machine.rendererChosenByUser)
        return false;
    if (machine.softwareGlForced)
        return true;
    // X11 goes to software when the display is remote or the server offers none of the three
    // extensions.
    if (machine.platform == QLatin1String("xcb"))
        return remoteDisplay(machine.display) || machine.directRenderingExtensions.isEmpty();
    // Wayland goes to software only when no render node was found.
    if (machine.platform.startsWith(QLatin1String("wayland")))
        return !machine.renderNode;
    // Other platforms (offscreen, eglfs, a VNC server...) are left to Qt.
    return false;
}

WSSceneGraphBackend::Machine WSSceneGraphBackend::probe()
{
    Machine machine;
    machine.platform = QGuiApplication::platformName();
    machine.rendererChosenByUser = !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")
        || !qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
    machine.softwareGlForced = environmentTrue("LIBGL_ALWAYS_SOFTWARE");
    // When the user chose, the platform probes are skipped, since softwareOnly returns false in
    // that case anyway.
    if (machine.rendererChosenByUser)
        return machine;
    if (machine.platform == QLatin1String("xcb")) {
        machine.display = qEnvironmentVariable("DISPLAY");
#if QT_CONFIG(xcb)
        // Without an application object or an X connection the extension list stays empty, which
        // softwareOnly reads as software-only on xcb.
        if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
            if (xcb_connection_t* connection = x11->connection())
                machine.directRenderingExtensions = directRenderingExtensions(connection);
        }
#endif
    } else if (machine.platform.startsWith(QLatin1String("wayland"))) {
        // QDir::System is needed because the render nodes are device files rather than regular
        // files.
        machine.renderNode = !QDir(QStringLiteral("/dev/dri")).entryList({ QStringLiteral("renderD*") }, QDir::System).isEmpty();
    }
    return machine;
}

bool WSSceneGraphBackend::choose()
{
    const Machine machine = probe();
    const bool software = softwareOnly(machine);
    qCInfo(lcRenderer).noquote() << "platform" << machine.platform << "display" << machine.display << "extensions"
                                 << machine.directRenderingExtensions.join(QLatin1Char(',')) << "render node"
                                 << machine.renderNode << (software ? "-> software renderer" : "-> Qt's default");
    // The graphics API has to be set before the first window is made, which is why choose runs at
    // start.
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return software;
}
