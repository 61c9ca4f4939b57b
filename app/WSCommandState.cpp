#include "WSCommandState.h"

#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSNetworkManager.h"

namespace {

// Names the operations a built feature calls. Taking their addresses is the point: a renamed or
// removed operation fails to compile here.
template <typename... Operations>
constexpr bool calls(Operations...)
{
    return true;
}

} // namespace

WSCommandState* WSCommandState::instance()
{
    static WSCommandState* state = new WSCommandState();
    return state;
}

WSCommandState::WSCommandState(QObject* parent)
    : QObject(parent)
{
}

bool WSCommandState::isBuilt(Command command)
{
    switch (command) {
    case InsertPages:
        // The page-insertion dialog (customComponents/WSInsertPage.qml) runs these.
        return calls(&WSDocument::insertDocToCurrentDoc, &WSDocument::addBlankPage);
    case InsertFromClipboard:
        // Clipboard texts and pictures become PDF files first, several of them merged into one,
        // which the page-insertion dialog then inserts.
        return calls(&WSMupdfManager::textToPDF, &WSMupdfManager::imgToPDF, &WSMupdfManager::mergeDocuments,
                     &WSDocument::insertDocToCurrentDoc);
    case SaveAs:
        return calls(&WSDocument::saveDocumentAs);
    case SaveReduced:
        return calls(&WSDocument::saveDocument, &WSDocument::compressDoc);
    case Protect:
        // The reader opens the password window (customComponents/WSPasswordSetWindow.qml) on
        // pwdSet; the window sets and clears the passwords.
        return calls(&WSDocument::pwdSet, &WSDocument::resetPWD, &WSDocument::clearPWD);
    case Copy:
        // Copying takes the text selected on the page with the mouse, else the selected text of
        // the on-page text editor being typed in.
        return calls(&WSDocument::selectedText, &WSDocument::copyTextToClipboard, &WSDocument::copySelectText);
    case Cut:
        // Cutting takes the selected text of the on-page text editor being typed in.
        return calls(&WSDocument::cutSelectText);
    case Paste:
        // Pasting goes into the on-page text editor being typed in.
        return calls(&WSDocument::pasteContentToFocusTextInput);
    case AddText:
        // The text mode's click places a text stamp whose editor starts at once.
        return calls(&WSDocument::addTextData);
    case AddImage:
        // The reader opens the picture dialog when the mode becomes EditImage (from the menu or the
        // edit bar), checks the file and hands it to the page view, whose click places it.
        return calls(&WSDocument::pictureProblem, &WSDocument::getImageShowSize, &WSDocument::addPicData);
    case AddSign:
        // The signature picker lists the templates, caches the chosen picture and hands it to the
        // page view, which places it as a picture where the user clicks.
        return calls(&WSMupdfManager::saveTempSignTmpl, &WSDocument::getImageShowSize, &WSDocument::pictureProblem);
    case DeletePage:
        // The reader opens the page-deletion dialog on deletePageClick.
        return calls(&WSDocument::deletePageClick, &WSDocument::deletePage, &WSDocument::getPageCount);
    case RotatePages:
        return calls(&WSDocument::updatePageRotate, &WSDocument::getCurrentPage);
    }
    return false;
}

bool WSCommandState::preconditionsHold(Command command, const Facts& facts)
{
    if (!facts.document)
        return false;
    switch (command) {
    case Copy:
        return facts.textSelected || facts.textEditing;
    case Cut:
        return facts.textEditing;
    case Paste:
        return facts.pasteContent && facts.textEditing;
    default:
        return true;
    }
}

bool WSCommandState::enabled(Command command, const QVariantMap& facts) const
{
    Facts f;
    f.document = facts.value(QStringLiteral("document")).toBool();
    f.textSelected = facts.value(QStringLiteral("textSelected")).toBool();
    f.pasteContent = facts.value(QStringLiteral("pasteContent")).toBool();
    f.textEditing = facts.value(QStringLiteral("textEditing")).toBool();
    return isEnabled(command, f);
}

bool WSCommandState::signTemplates() const
{
    // The template page of the preferences (WSSignManager.qml) lists, reorders and deletes the
    // account's templates and adds new ones through the 添加签名 window.
    return calls(&WSNetworkManager::getSignTmpl, &WSNetworkManager::modifySignTmpl, &WSNetworkManager::deleteSignTmpl,
                 &WSNetworkManager::insertSignTmpl, &WSNetworkManager::getSignScanCode,
                 &WSNetworkManager::bgRemoveImgSignTmpl);
}
