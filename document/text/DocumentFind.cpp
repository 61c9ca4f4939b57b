/*
 * Drives a document's find panel and mouse selection. search() resets the state and starts
 * DocumentSearch on a worker created on first use. Its batches come back through onHits, which
 * appends them and shows the first hit, and through onFinished, which reports a search that found
 * nothing. next(), previous() and gotoHit() step through the collected hits by emitting
 * hitLocated. The selection keeps non-empty per-page character lists and rebuilds their joined
 * text on each change.
 */
#include "text/DocumentFind.h"
#include "text/TextSelection.h"
#include "WSPrompt.h"

#include <QLoggingCategory>

// A search's start and end, for the benchmark that measures the window while it searches.
Q_LOGGING_CATEGORY(lcSearch, "folidex.search", QtWarningMsg)

DocumentFind::DocumentFind(Source source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
{
}

DocumentSearch* DocumentFind::searcher()
{
    // Made once and kept; the lambdas pass on only the id and the hits, dropping the page counts.
    if (!m_search) {
        m_search = new DocumentSearch(this);
        connect(m_search, &DocumentSearch::hitsFound, this,
                [this](quint64 id, const QList<SearchHit>& hits, int, int) { onHits(id, hits); });
        connect(m_search, &DocumentSearch::finished, this,
                [this](quint64 id, bool cancelled, int) { onFinished(id, cancelled); });
    }
    return m_search;
}

void DocumentFind::stop()
{
    if (!m_search)
        return;
    // cancel() only marks the job; wait() then blocks until the worker has left its current page.
    m_search->cancel();
    m_search->wait();
}

void DocumentFind::wait()
{
    if (m_search)
        m_search->wait();
}

void DocumentFind::search(const QString& text)
{
    // White space alone leaves the previous search and its hits as they are.
    if (text.trimmed().isEmpty())
        return;
    if (text.size() > PageSearch::kMaxNeedleLength) {
        // A different text: the hits of the previous one go, and the panel says why none follow.
        clear();
        m_message = QStringLiteral("查找内容过长，最多 %1 个字符").arg(PageSearch::kMaxNeedleLength);
        emit stateChanged();
        emit errorOccurred(m_message);
        return;
    }
    // The same text steps on only while it has hits or is still searching; a finished search that
    // found nothing runs again.
    if (text == m_text && (!m_hits.isEmpty() || isSearching())) {
        next();
        return;
    }
    clear();
    m_text = text;
    // The count known now: a long document's page tree may still be walked, and the search
    // itself follows the walk (nothing here waits for it).
    bool settled = true;
    const int pages = m_source.pageCount ? m_source.pageCount(&settled) : 0;
    qCInfo(lcSearch, "search started over %d pages%s", pages, settled ? "" : " (page tree still being read)");
    searcher()->start(text, m_source.pageCount, m_source.contexts, m_source.pageText);
    emit stateChanged();
}

void DocumentFind::onHits(quint64 id, const QList<SearchHit>& hits)
{
    // Results of a replaced or cleared search carry an older id and are dropped; the first batch
    // makes hit 0 current and shows it.
    if (!m_search || id != m_search->currentId() || hits.isEmpty())
        return;
    const bool first = m_hits.isEmpty();
    m_hits += hits;
    if (first) {
        m_current = 0;
        const SearchHit hit = m_hits.first();
        emit hitLocated(hit.page, hit.rect);
    }
    emit stateChanged();
}

void DocumentFind::onFinished(quint64 id, bool cancelled)
{
    if (!m_search || id != m_search->currentId())
        return;
    qCInfo(lcSearch, "search %s with %d hits", cancelled ? "cancelled" : "finished", int(m_hits.size()));
    emit stateChanged();
    if (cancelled || !m_hits.isEmpty())
        return;
    // The find panel says so itself ("无结果"); a modal box would swallow the next keys typed.
    emit errorOccurred(QStringLiteral("未找到匹配内容"));
}

void DocumentFind::next()
{
    if (m_hits.isEmpty())
        return;
    const int count = int(m_hits.size());
    // While the search goes on, more hits may follow the last one found.
    if (m_current == count - 1 && isSearching())
        return;
    if (m_current == count - 1)
        WSPrompt::instance()->warning(QString(), QStringLiteral("Folidex已完成搜索文档。未找到更多匹配项目。"));
    m_current = (m_current + 1) % count;
    const SearchHit hit = m_hits.at(m_current);
    emit hitLocated(hit.page, hit.rect);
    emit stateChanged();
}

void DocumentFind::previous()
{
    if (m_hits.isEmpty())
        return;
    const int count = int(m_hits.size());
    // count is added before subtracting so the first hit wraps to the last: with three hits, (3 +
    // 0 - 1) % 3 = 2.
    m_current = (count + m_current - 1) % count;
    const SearchHit hit = m_hits.at(m_current);
    emit hitLocated(hit.page, hit.rect);
    emit stateChanged();
}

void DocumentFind::clear()
{
    // The worker is not waited for; the cancelled job's later results are dropped.
    if (m_search)
        m_search->cancel();
    m_text.clear();
    m_hits.clear();
    m_current = -1;
    m_message.clear();
    emit cleared();
    emit stateChanged();
}

void DocumentFind::gotoHit(int index)
{
    // Neither m_current nor stateChanged changes, so next() still steps from the current hit.
    if (index < 0 || index >= m_hits.size())
        return;
    const SearchHit hit = m_hits.at(index);
    emit hitLocated(hit.page, hit.rect);
}

void DocumentFind::setSelection(int page, const QList<SelectedChar>& chars)
{
    QMap<int, QList<SelectedChar>> pages;
    pages.insert(page, chars);
    setSelection(pages);
}

void DocumentFind::setSelection(const QMap<int, QList<SelectedChar>>& pages)
{
    // Empty lists are not kept, so each entry holds at least one character.
    m_selected.clear();
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it) {
        if (!it.value().isEmpty())
            m_selected.insert(it.key(), it.value());
    }
    publishSelection();
}

bool DocumentFind::clearSelection(int page)
{
    auto it = m_selected.find(page);
    if (it == m_selected.end())
        return false;
    const bool had = !it.value().isEmpty();
    m_selected.erase(it);
    publishSelection();
    return had;
}

void DocumentFind::publishSelection()
{
    QString text;
    // QMap walks pages in key order: pages 2 and 5 give page 2's text, a line break, then page
    // 5's.
    for (auto it = m_selected.constBegin(); it != m_selected.constEnd(); ++it) {
        if (it != m_selected.constBegin())
            text += QLatin1Char('\n');
        text += TextSelection::toText(it.value());
    }
    // selectionChanged is emitted on every call, even when the text stays the same;
    // selectedTextChanged is emitted only when the text differs.
    emit selectionChanged();
    setSelectedText(text);
}

void DocumentFind::setSelectedText(const QString& text)
{
    if (text == m_selectedText)
        return;
    m_selectedText = text;
    emit selectedTextChanged();
}
