#pragma once

#include <QList>
#include <QLocale>
#include <QStringList>
#include <QUrl>

class QCoreApplication;

// What start-up takes from the command line: every existing file with the suffix "pdf" (any
// case), as the local-file URL of its absolute path; "folidex://" arguments are skipped.
class WSStartup
{
public:
    static QList<QUrl> pdfArguments(const QStringList& arguments);

    // Loads Qt's own translations for `locale` (file dialogs, standard buttons, text-field
    // menus) into `app`, from Qt's translations folder; false when none is installed.
    static bool installQtTranslations(QCoreApplication* app, const QLocale& locale);
};
