#include "WSDocument.h"
#include "WSFileHelper.h"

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
    // Documents made from the clipboard or by merging live in the temporary folders.
    return WSFileHelper::isTemporaryPath(filePath);
}

void WSDocument::setSelectedText(QString& str)
{
    if (str == m_selectedText)
        return;
    m_selectedText = str;
    emit selectedTextChanged();
}

void WSDocument::clearAllSignData()
{
    clearImgCache();
    clearItemStore();
    pagesDeleted = false;
    pagesCropped = false;
    blankPageAdded = false;
    pageRotations.clear();
}
