#pragma once

#include <QList>
#include <QLocale>
#include <QStringList>
#include <QUrl>

class QCoreApplication;
class QSettings;

// What start-up takes from the command line: every existing file with the suffix "pdf" (any
// case), as the local-file URL of its absolute path; "folidex://" arguments are skipped.
class WSStartup
{
public:
    static QList<QUrl> pdfArguments(const QStringList& arguments);
    // The arguments that name a file that is not there (a file URL or a path), as absolute local
    // paths; "folidex://" arguments and options ("-x") are no files. Without the program itself.
    static QStringList missingFileArguments(const QStringList& arguments);
    // Tells the user, in one box, which of the files they asked to open are not there.
    static void reportMissingFiles(const QStringList& paths);

    // Loads Qt's own translations for `locale` (file dialogs, standard buttons, text-field
    // menus) into `app`, from Qt's translations folder; false when none is installed.
    static bool installQtTranslations(QCoreApplication* app, const QLocale& locale);

    // Creates the application's cache and data folders and the organisation folders above them
    // and above the settings file, all closed to other users (0700), and closes those that an
    // earlier run left open. Call once the organisation name is set, before anything writes.
    static bool makeAppFoldersPrivate();

    // Signature verification trusts the system's certificate authorities and, besides them, the
    // certificates of the PEM files in one folder: the setting "signature/trustAnchorFolder",
    // or "trust-anchors" in the application's data folder when it is not set. Replaces the
    // anchors loaded before; returns the number of certificates loaded.
    static int loadTrustAnchors(const QSettings& settings);
    static QString trustAnchorFolder(const QSettings& settings);

    // With the "folidex.stall" log at info level (QT_LOGGING_RULES), writes every time the main
    // thread's event loop was held for longer than a few frames: "stall <ms> ms" (the benchmark
    // reads these). Does nothing otherwise.
    static void watchStalls(QObject* parent);

    // Every replacement of a user's file from now on notes the temporary name it gives its copy
    // in a private folder of the data location; the copies that earlier runs killed between
    // naming and renaming left beside their documents are removed. Returns how many.
    static int removeInterruptedWrites();
};
