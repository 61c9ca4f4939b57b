#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// What start-up takes from the command line: every existing file with the suffix "pdf" (any
// case), as the local-file URL of its absolute path; "folidex://" arguments are skipped.
class WSStartup
{
public:
    static QList<QUrl> pdfArguments(const QStringList& arguments);
};
