#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QString>
#include <functional>

#include "text/DocumentSearch.h"
#include "text/PageSearch.h"
#include "text/PageTextStore.h"

// What the find panel and the mouse text selection of one document hold: the text searched for,
// its hits (page order, then hit order on the page) and the one shown, why the last search was
// refused; the characters selected with the mouse and their text. The search itself runs on
// DocumentSearch's worker; its hits arrive here on the owner's thread.
// The owner's (main) thread writes everything. The Qt Quick render thread reads hits(),
// currentIndex() and selectedChars() while the main thread is blocked in the scene graph's sync.
class DocumentFind : public QObject
{
    Q_OBJECT

public:
    // What a search reads of its document, all called on the search worker (see DocumentSearch);
    // pageCount is also asked once on the owner's thread when a search starts (for the log), so it
    // must not wait for anything that grows with the document.
    struct Source
    {
        DocumentSearch::PageCountSource pageCount;
        DocumentSearch::ContextSource contexts;
        DocumentSearch::PageTextSource pageText;
    };
    explicit DocumentFind(Source source, QObject* parent = nullptr);

    // ---- Search ----
    // Starts a search on a worker thread (hits arrive page by page); the same text again steps
    // to the next hit. A new text or clear() stops the search under way. Text of white space
    // alone is ignored; text longer than PageSearch::kMaxNeedleLength is refused, with message()
    // saying why.
    void search(const QString& text);
    bool isSearching() const { return m_search && m_search->isRunning(); }
    const QString& text() const { return m_text; }
    const QList<SearchHit>& hits() const { return m_hits; }
    // The hit shown, -1 when none.
    int currentIndex() const { return m_current; }
    // Why the last search was refused (the find panel shows it); empty otherwise.
    const QString& message() const { return m_message; }
    // Pages the current search has looked at (tests).
    int pagesSearched() const { return m_search ? m_search->pagesSearched() : 0; }
    // The next and previous hit, wrapping around; the last hit steps on only once the search
    // has ended (more may follow), and then says the whole document was searched.
    void next();
    void previous();
    // Shows the hit of that index without making it the current one.
    void gotoHit(int index);
    // Forgets the text and its hits and stops the search under way.
    void clear();
    // Stops the search under way and waits for its worker (the document is going).
    void stop();
    // Waits until no search runs (tests).
    void wait();

    // ---- The mouse text selection ----
    // Page index -> selected characters in text order.
    const QMap<int, QList<SelectedChar>>& selectedChars() const { return m_selected; }
    QList<SelectedChar> selectedChars(int page) const { return m_selected.value(page); }
    // Makes chars the whole selection (every other page's entry goes) and publishes its text.
    void setSelection(int page, const QList<SelectedChar>& chars);
    // A selection over several pages (page index -> characters in text order); its text is the
    // pages' texts in page order, a line break between two pages.
    void setSelection(const QMap<int, QList<SelectedChar>>& pages);
    // Empties the page's entry; true when it held characters. The selected text follows what
    // stays selected, so a copy never takes text that is no longer shown as selected.
    bool clearSelection(int page);
    const QString& selectedText() const { return m_selectedText; }
    void setSelectedText(const QString& text);

signals:
    // A hit to show: its page and box in page points.
    void hitLocated(int page, QRectF rect);
    void cleared();
    // Searching started or ended, hits arrived, the current hit or the message changed.
    void stateChanged();
    // A refused search, or one that found nothing.
    void errorOccurred(QString message);
    void selectedTextChanged();
    // The selected characters changed (the pages that show a selection repaint).
    void selectionChanged();

private:
    void publishSelection();
    DocumentSearch* searcher();
    void onHits(quint64 id, const QList<SearchHit>& hits);
    void onFinished(quint64 id, bool cancelled);

    Source m_source;
    // The search worker, made on first use (a child of this object).
    DocumentSearch* m_search = nullptr;
    QString m_text;
    QList<SearchHit> m_hits;
    int m_current = -1;
    QString m_message;
    QMap<int, QList<SelectedChar>> m_selected;
    QString m_selectedText;
};
