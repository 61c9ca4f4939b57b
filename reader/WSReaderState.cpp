/*
 * Derives the reader's save and delete-page flags from a WSDocument and turns tool-bar requests
 * into calls on it. setDocument drops every connection from the old document and wires the new
 * one's edit, save, page-count, page-failure, zoom-type and reader-type signals here. It then
 * recomputes both flags so they match the new document at once. Both flags are cached, and their
 * change signals fire only on a real change. Zoom steps multiply or divide the document's render
 * scale by √2, and the mode and window-preparation methods must pass the document's edit
 * permission check before they switch its reader type.
 */
#include "WSReaderState.h"

#include "WSDocument.h"
#include "WSSignType.h"

#include <QDebug>
#include <cmath>

WSReaderState::WSReaderState(QObject* parent)
    : QObject(parent)
{
}

void WSReaderState::setDocument(WSDocument* document)
{
    // Setting the same document again keeps its connections and emits nothing.
    if (m_document == document)
        return;
    // Cutting every link from the old document to this object stops its late signals from changing
    // these flags; the QPointer reads null if that document was already deleted.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document) {
        connect(document, &WSDocument::signDataChanged, this, &WSReaderState::refreshSave);
        connect(document, &WSDocument::saveChanged, this, &WSReaderState::refreshSave);
        connect(document, &WSDocument::pageCountChanged, this, [this] {
            refreshPages();
            refreshSave();
        });
        // A page that cannot be shown stays blank; the document says so once.
        connect(document, &WSDocument::pageFailureNotice, this,
                [this](const QString& message) { emit problem(QStringLiteral("提示"), message); });
        connect(document, &WSDocument::zoomTypeChanged, this, &WSReaderState::zoomTypeChanged);
        connect(document, &WSDocument::readerTypeChanged, this, [this](WSSignType::ReaderState type) {
            // Only a switch into EditImage asks the view for a picture; other reader types are
            // ignored here.
            if (type == WSSignType::EditImage)
                emit pictureWanted();
        });
    }
    // Recomputed even for a null document, so both flags then fall back to false.
    refreshSave();
    refreshPages();
    emit documentChanged();
}

void WSReaderState::refreshSave()
{
    const bool can = m_document && m_document->haveSignData();
    // Comparing with the cached value limits canSaveChanged to real changes, so bindings are not
    // re-evaluated on every edit signal.
    if (can == m_canSave)
        return;
    m_canSave = can;
    emit canSaveChanged();
}

void WSReaderState::refreshPages()
{
    // Deleting is offered only while more than one provisional page exists: 1 page gives false, 2
    // pages give true.
    const bool can = m_document && m_document->provisionalPageCount() > 1;
    if (can == m_canDeletePage)
        return;
    m_canDeletePage = can;
    emit canDeletePageChanged();
}

void WSReaderState::zoomIn()
{
    if (!m_document)
        return;
    const float scale = m_document->getRenderScale();
    // A NaN scale fails every comparison, so it is tested on its own; a NaN scale, or one at or
    // below the minimum, is pinned to kMinimumScale instead of being divided.
    if (std::isnan(scale) || scale <= kMinimumScale) {
        qWarning() << "Scale too small or invalid:" << scale;
        m_document->setRenderScale(kMinimumScale);
        return;
    }
    // Each step divides by √2, so two steps halve the scale: 1.0 goes to about 0.707, then 0.5;
    // from 0.12 the quotient 0.085 is raised to 0.1.
    m_document->setRenderScale(float(std::max(double(kMinimumScale), scale / M_SQRT2)));
}

void WSReaderState::zoomOut()
{
    // No upper bound applies here; each step multiplies by √2, so 1.0 becomes about 1.414.
    if (m_document)
        m_document->setRenderScale(float(m_document->getRenderScale() * M_SQRT2));
}

void WSReaderState::zoomTypeChanged(int type)
{
    // Menu zoom types: 0 sets scale 1, 1 asks the view to fit the page, 2 and 3 step through
    // zoomOut and zoomIn, and any other value does nothing.
    switch (type) {
    case 0:
        m_document->setRenderScale(1.0f);
        break;
    case 1:
        emit fitPageRequested();
        break;
    case 2:
        zoomOut();
        break;
    case 3:
        zoomIn();
        break;
    default:
        break;
    }
}

void WSReaderState::toggleMode(int mode)
{
    if (!m_document || !m_document->editPermissionCheck())
        return;
    // Choosing the mode that is already active returns to Normal, so one button toggles; any other
    // int is cast to a ReaderState as given.
    m_document->setReaderType(m_document->getReaderType() == mode ? WSSignType::Normal
                                                                  : WSSignType::ReaderState(mode));
}

bool WSReaderState::prepareHeaderFooter()
{
    if (!m_document || !m_document->editPermissionCheck())
        return false;
    // A zero from the document's header guard keeps the window closed, and the reader type is then
    // left unchanged.
    if (m_document->guardHeaderBeforeInSetWindow() == 0)
        return false;
    m_document->setReaderType(WSSignType::Normal);
    return true;
}

bool WSReaderState::prepareWaterMark()
{
    if (!m_document || !m_document->editPermissionCheck())
        return false;
    m_document->setReaderType(WSSignType::Normal);
    return true;
}

bool WSReaderState::acceptPicture(const QUrl& url, const QString& title)
{
    if (!m_document)
        return false;
    // A cancelled dialog still leaves the picture mode, returning to Normal without a message.
    if (url.isEmpty()) {
        m_document->setReaderType(WSSignType::Normal);
        return false;
    }
    // An empty message from the document means the picture can be placed, and the mode is kept.
    const QString message = m_document->pictureProblem(url);
    if (!message.isEmpty()) {
        emit problem(title, message);
        m_document->setReaderType(WSSignType::Normal);
        return false;
    }
    return true;
}

int WSReaderState::save()
{
    if (!m_document)
        return 0;
    const int result = m_document->saveDocument();
    // Recomputed after saving so the flag follows whatever haveSignData reports now, even if the
    // document emitted no signal.
    refreshSave();
    return result;
}
