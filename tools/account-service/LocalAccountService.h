#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A small stand-in for the account service, for tests and for trying the application without
// the real one. It speaks the service's reply envelope and paths on 127.0.0.1 only and keeps its
// users, tokens, sign-in states and signature templates in memory.
//
// Sign-in: "/wechat/login" opens a pending state; the sign-in page
// ("/folidex/login/qrcode.html?...&state=...") offers a button that completes it (as would the
// phone scan), so does completeSignIn() or the program's "complete" command; "/wechat/code/scan"
// then hands out a token once.
class LocalAccountService : public QObject
{
    Q_OBJECT

public:
    static QString apiPrefix() { return QStringLiteral("/Hn4TzWq9Ec"); }

    explicit LocalAccountService(QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 lets the system choose.
    bool start(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString origin() const;   // the static-file base
    QString apiBase() const;  // the API base

    // Completes a pending sign-in state (the latest one when state is empty). False when there
    // is no such pending state.
    bool completeSignIn(const QString& state = QString());
    QStringList pendingStates() const;

    // What "/version" offers (empty installUrl: no update).
    void setVersionInfo(int version, const QString& content, const QString& installUrl, const QString& md5);

signals:
    void signInCompleted(const QString& state);

private:
    struct Template {
        QString tmplId;
        QByteArray png;
        QString size;
        int sort = 0;
    };
    struct Account {
        QString uid;
        QString username;
        QString phone;
        QString email;
        qint64 registerTime = 0;
        QList<Template> templates;
        int nextTemplate = 1;
    };
    struct Request {
        QByteArray method;
        QString path;
        QMap<QString, QString> params; // query for GET, form body otherwise
        QByteArray body;
        QHash<QByteArray, QByteArray> headers;
    };
    struct Response {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    void onReadyRead(QTcpSocket* socket);
    Response handle(const Request& req);
    Response handleApi(const Request& req, const QString& path);
    Response loginPage(const Request& req);
    Account* accountFor(const Request& req);
    QString templateUrl(const Account& account, const Template& t) const;

    static Response envelope(int code, const QString& msg, const QJsonObject& data);
    static QMap<QString, QString> decodeForm(const QByteArray& text);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, bool> m_states;          // state -> completed
    QStringList m_stateOrder;
    QHash<QString, QString> m_tokens;       // token -> uid
    QMap<QString, Account> m_accounts;      // uid -> account
    int m_nextUid = 10001;
    int m_nextScan = 1;
    int m_version = 1;
    QString m_versionContent;
    QString m_installUrl;
    QString m_md5;
};
