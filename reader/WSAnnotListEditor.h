#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class WSAnnotListModel;
class WSDocument;
class WSSignData;
// The properties hold these types: the meta-object needs them complete.
Q_MOC_INCLUDE("WSAnnotListModel.h")
Q_MOC_INCLUDE("WSDocument.h")
Q_MOC_INCLUDE("WSSignData.h")

// The editing in the annotation list: one text editor open at a time (an annotation's or a
// reply's) and the typed text of a reply input, with what picking, publishing, the entries' menus
// and a rebuild of the list do to them. Typed text is never lost: before the list is rebuilt, and
// before the document is saved, the open editor's text is stored and a typed reply is published.
class WSAnnotListEditor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(WSAnnotListModel* model READ model WRITE setModel NOTIFY modelChanged)
    // The record whose text editor is open (null for none), whether it is a reply, and the text
    // typed into it.
    Q_PROPERTY(WSSignData* editTarget READ editTarget NOTIFY editChanged)
    Q_PROPERTY(bool editIsReply READ editIsReply NOTIFY editChanged)
    Q_PROPERTY(QString editText READ editText WRITE setEditText NOTIFY editTextChanged)
    // The annotation whose reply input holds typed text, and that text.
    Q_PROPERTY(WSSignData* replyTarget READ replyTarget NOTIFY replyChanged)
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyChanged)

public:
    // The entries of an annotation's or a reply's menu.
    enum Command { CopyText = 0,
                   Edit = 1,
                   Delete = 2 };
    Q_ENUM(Command)

    explicit WSAnnotListEditor(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    WSAnnotListModel* model() const { return m_model; }
    void setModel(WSAnnotListModel* model);
    WSSignData* editTarget() const { return m_editTarget; }
    bool editIsReply() const { return m_editIsReply; }
    QString editText() const { return m_editText; }
    void setEditText(const QString& text);
    WSSignData* replyTarget() const { return m_replyTarget; }
    QString replyText() const { return m_replyText; }

    // Opens the editor of a record (the one open before keeps its text).
    Q_INVOKABLE void startEdit(WSSignData* record, bool isReply);
    // 发布 of the open editor: its text is stored, the page draws the item again.
    Q_INVOKABLE void publishEdit();
    // Text typed into an annotation's reply input; 发布 of it.
    Q_INVOKABLE void typeReply(WSSignData* entry, const QString& text);
    Q_INVOKABLE void publishReply(WSSignData* entry, const QString& text);
    // Picking an entry (or one of its replies) selects it on its page and shows it.
    Q_INVOKABLE void pick(WSSignData* entry, WSSignData* reply);
    // A menu entry (Command) of an annotation or a reply.
    Q_INVOKABLE void command(int which, WSSignData* record, bool isReply);
    // Stores the open editor's text and publishes a typed reply; the editors close.
    Q_INVOKABLE void commitPending();
    // Takes the annotation waiting to be shown: its row, while it is still new and selected and
    // listed; -1 otherwise.
    Q_INVOKABLE int takeNewEntryRow();

signals:
    void documentChanged();
    void modelChanged();
    void editChanged();
    void editTextChanged();
    void replyChanged();

private:
    void itemSelected(WSSignData* item);
    void setEdit(WSSignData* target, bool isReply, const QString& text);
    void setReply(WSSignData* target, const QString& text);

    QPointer<WSDocument> m_document;
    QPointer<WSAnnotListModel> m_model;
    QPointer<WSSignData> m_editTarget;
    bool m_editIsReply = false;
    QString m_editText;
    QPointer<WSSignData> m_replyTarget;
    QString m_replyText;
    // An annotation just made: the list goes to its entry once rebuilt.
    QPointer<WSSignData> m_newEntry;
};
