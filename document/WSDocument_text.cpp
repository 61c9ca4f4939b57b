// Search and the mouse text selection of the document (the state and its logic: DocumentFind).
#include "WSDocument.h"

void WSDocument::search(QString text)
{
    assertMainThread();
    if (m_isOpened && fzDocument)
        m_find.search(text);
}

void WSDocument::setTextSelection(int page, const QList<SelectedChar>& chars)
{
    assertMainThread();
    m_find.setSelection(page, chars);
}

void WSDocument::setTextSelection(const QMap<int, QList<SelectedChar>>& pages)
{
    assertMainThread();
    m_find.setSelection(pages);
}
