// folidex-account-service: the local account service, for trying Folidex without the real one.
//
//   folidex-account-service [--port N] [--offer-update BUNDLE [--update-version N] [--update-notes TEXT]]
//
// With --offer-update, "/version" offers the file BUNDLE (a .tar.gz of an installed tree) as a
// newer build, served by this service with its MD5.
//
// Prints the two base addresses to hand to Folidex, then reads commands from standard input:
//   complete [state]   complete a pending sign-in (the latest one without a state)
//   pending            list the pending sign-in states
//   quit               stop
#include "LocalAccountService.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // A GUI application for its fonts (typed signatures are drawn as pictures); it opens no window,
    // so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folidex-account-service"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local account service for Folidex (127.0.0.1 only)."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    QCommandLineOption bundleOption(QStringLiteral("offer-update"), QStringLiteral("Offer this .tar.gz bundle as an update."),
                                    QStringLiteral("bundle"));
    QCommandLineOption versionOption(QStringLiteral("update-version"), QStringLiteral("Version number of the offered build."),
                                     QStringLiteral("n"), QStringLiteral("101"));
    QCommandLineOption notesOption(QStringLiteral("update-notes"), QStringLiteral("Release notes of the offered build."),
                                   QStringLiteral("text"), QStringLiteral("修复了若干问题，提升了稳定性。"));
    parser.addOption(bundleOption);
    parser.addOption(versionOption);
    parser.addOption(notesOption);
    parser.process(app);

    LocalAccountService service;
    if (!service.start(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    if (parser.isSet(bundleOption)) {
        QFile bundle(parser.value(bundleOption));
        if (!bundle.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(bundle.fileName()));
            return 1;
        }
        service.offerUpdate(parser.value(versionOption).toInt(), parser.value(notesOption), bundle.readAll(),
                            QFileInfo(bundle.fileName()).fileName());
    }
    QTextStream out(stdout);
    out << "FOLIDEX_API_BASE_URL=" << service.apiBase() << "\n"
        << "FOLIDEX_STATIC_BASE_URL=" << service.origin() << "\n";
    out.flush();
    QObject::connect(&service, &LocalAccountService::signInCompleted, &service, [&out](const QString& state) {
        out << "sign-in completed: " << state << "\n";
        out.flush();
    });

    QObject::connect(&service, &LocalAccountService::scanSigned, &service, [&out](const QString& scanId) {
        out << "phone signature received: " << scanId << "\n";
        out.flush();
    });

    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&]() {
        char line[1024];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof(line) - 1);
        if (n <= 0) {
            notifier.setEnabled(false); // end of input: keep serving
            return;
        }
        line[n] = '\0';
        for (const QString& command : QString::fromLocal8Bit(line).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList words = command.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            if (words[0] == QLatin1String("complete")) {
                if (!service.completeSignIn(words.value(1)))
                    out << "no pending sign-in\n";
            } else if (words[0] == QLatin1String("pending")) {
                out << service.pendingStates().join(QLatin1Char('\n')) << "\n";
            } else if (words[0] == QLatin1String("scans")) {
                for (const QString& id : service.pendingScans())
                    out << service.drawPageUrl(id) << "\n";
            } else if (words[0] == QLatin1String("quit")) {
                app.quit();
            } else {
                out << "commands: complete [state] | pending | scans | quit\n";
            }
            out.flush();
        }
    });
    return app.exec();
}
