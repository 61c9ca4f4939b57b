#include "WSDocument.h"

#include <QDebug>

WSDocument::WSDocument(fz_context* ctx, QObject* parent)
    : QObject(parent)
    , fzContext(ctx)
{
}

WSDocument::~WSDocument()
{
    qDebug() << "~WSDocument!!!";
    closeDocument();
}

bool WSDocument::isFileCreatFromClipBoard()
{
    QString path = filePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.contains(QLatin1String("/Folidex/"))
        && (path.contains(QLatin1String("/tempTransferFiles/")) || path.contains(QLatin1String("/tempMergeFiles/")));
}

void WSDocument::setSelectedText(QString& str)
{
    if (str == m_selectedText)
        return;
    m_selectedText = str;
    emit selectedTextChanged();
}

bool WSDocument::haveSignData()
{
    return pagesDeleted || pagesCropped || blankPageAdded || !pageRotations.isEmpty();
}

int WSDocument::saveDocument()
{
    // Nothing can be written yet: report the failure so callers keep the document open.
    qWarning() << "📄 保存失败: 保存功能不可用" << filePath;
    return -1;
}

void WSDocument::clearAllSignData()
{
    pagesDeleted = false;
    pagesCropped = false;
    blankPageAdded = false;
    pageRotations.clear();
}
