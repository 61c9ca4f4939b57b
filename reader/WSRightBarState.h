#pragma once

#include <QObject>
#include <QPointer>

class WSDocument;
class WSSignData;
// The property holds a WSDocument*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSDocument.h")

// The right side bar's choices: 编辑 (the edit bar, with the text format panel while text is
// placed) or 注释 (the annotation bar and the annotation list, which its hide bar folds). Picking
// an annotation on a page chooses 注释. The reader shows the bars the choice asks for and tells
// this state when one of them is hidden by other means.
class WSRightBarState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(bool annotSelected READ annotSelected NOTIFY changed)
    Q_PROPERTY(bool editSelected READ editSelected NOTIFY changed)
    Q_PROPERTY(bool textOptionsShown READ textOptionsShown WRITE setTextOptionsShown NOTIFY changed)
    Q_PROPERTY(bool listShown READ listShown WRITE setListShown NOTIFY changed)
    // True while the bar opens or closes a panel by itself, following the document (an item picked
    // on a page, the text tool chosen), rather than for a click on one of its buttons.
    Q_PROPERTY(bool followingDocument READ followingDocument)

public:
    explicit WSRightBarState(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    bool annotSelected() const { return m_annot; }
    bool editSelected() const { return m_edit; }
    bool textOptionsShown() const { return m_textOptions; }
    void setTextOptionsShown(bool shown);
    bool listShown() const { return m_list; }
    bool followingDocument() const { return m_followingDocument; }
    void setListShown(bool shown);

    // 注释 and 编辑, behind the edit gate.
    Q_INVOKABLE void clickAnnot();
    Q_INVOKABLE void clickEdit();
    // The annotation bar or the edit bar was hidden.
    Q_INVOKABLE void annotBarHidden();
    Q_INVOKABLE void editBarHidden();

    // What the bar follows of the document (its signals call these).
    void readerTypeChanged(int type);
    void itemSelected(WSSignData* item);

signals:
    void documentChanged();
    void changed();
    // The reader shows the annotation bar, or the edit bar.
    void annotClicked();
    void editClicked();

private:
    void set(bool annot, bool edit, bool textOptions, bool list);

    QPointer<WSDocument> m_document;
    bool m_annot = false;
    bool m_edit = false;
    bool m_textOptions = false;
    bool m_list = false;
    bool m_followingDocument = false;
};
