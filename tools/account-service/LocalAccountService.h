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
//
// Phone signatures: "/scancode" opens a scan whose QR code names the drawing page
// ("/folidex/sign/draw.html?scanid=..."); the page posts the drawn PNG to "/folidex/sign/submit".
// "/scancode/message/<id>" is held open until the scan changes (or a while passes), so a client
// that asks again at once does not spin.
class LocalAccountService : public QObject
{
    Q_OBJECT

public:
    static QString apiPrefix() { return QStringLiteral("/Hn4TzWq9Ec"); }

    explicit LocalAccountService(QObject* parent = nullptr);

    // Listens on 127.0.0.1; port 0 lets the system choose.
    bool start(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString origin() const; // the static-file base
    QString apiBase() const; // the API base

    // Completes a pending sign-in state (the latest one when state is empty). False when there
    // is no such pending state.
    bool completeSignIn(const QString& state = QString());
    QStringList pendingStates() const;

    // What "/version" offers (empty installUrl: no update).
    void setVersionInfo(int version, const QString& content, const QString& installUrl, const QString& md5);

    // Offers bundle as build `version`: "/version" then announces it with its MD5 and the address
    // origin() + "/updates/" + the percent-encoded fileName, where the service serves it.
    void offerUpdate(int version, const QString& content, const QByteArray& bundle,
                     const QString& fileName = QStringLiteral("folidex-update.tar.gz"));
    // The bundle's reply then announces its full length but stops after this many bytes and
    // closes the connection, like a download cut halfway (negative: the whole bundle).
    void setUpdateCutAfter(qint64 bytes) { m_updateCutAfter = bytes; }
    QString updateUrl() const { return m_installUrl; }

    // Phone signatures. The drawing page's address for a scan; the scans waiting for a drawing
    // (latest last); hands in a drawing as the phone would (false: unknown, expired or not a PNG).
    QString drawPageUrl(const QString& scanId) const;
    QStringList pendingScans() const;
    bool submitScan(const QString& scanId, const QByteArray& png);
    // How long a message request is held while nothing changes, and how long a code lives.
    void setScanHold(int ms) { m_scanHoldMs = ms; }
    void setScanLifetime(int ms) { m_scanLifetimeMs = ms; }

    // Every API reply is sent this much later (a slow service); 0 answers at once.
    void setApiDelay(int ms) { m_apiDelayMs = ms; }
    // How often template pictures were served (all templates together).
    int templateDownloads() const { return m_templateDownloads; }

signals:
    void signInCompleted(const QString& state);
    void scanSigned(const QString& scanId);

private:
    struct Template
    {
        QString tmplId;
        QByteArray png;
        QString size;
        int sort = 0;
    };
    struct Account
    {
        QString uid;
        QString username;
        QString phone;
        QString email;
        qint64 registerTime = 0;
        QList<Template> templates;
        int nextTemplate = 1;
    };
    struct Scan
    {
        QString uid;
        int type = 0; // 0 waiting, 1 page opened, 2 signed, 3 expired
        int reported = -1; // the type last told to the client
        QByteArray png;
        qint64 created = 0;
    };
    struct Request
    {
        QByteArray method;
        QString path;
        QMap<QString, QString> params; // query for GET, form body otherwise
        QByteArray body;
        QHash<QByteArray, QByteArray> headers;
    };
    struct Response
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        qint64 declaredLength = -1; // announced Content-Length when it differs from the body's
        bool held = false; // answered later (a held message request)
    };

    void onReadyRead(QTcpSocket* socket);
    static void send(QTcpSocket* socket, const Response& res);
    Response scanMessage(const QString& scanId, Account* account);
    Response scanReply(Scan& scan);
    void answerWaiters(const QString& scanId);
    void expireScan(const QString& scanId);
    Response drawPage(const Request& req);
    Response submitPage(const Request& req);
    Response handle(const Request& req);
    Response handleApi(const Request& req, const QString& path);
    Response loginPage(const Request& req);
    Account* accountFor(const Request& req);
    QString templateUrl(const Account& account, const Template& t) const;

    static Response envelope(int code, const QString& msg, const QJsonObject& data);
    static QMap<QString, QString> decodeForm(const QByteArray& text);

    QString m_instanceTag; // begins every template id of this run
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, bool> m_states; // state -> completed
    QStringList m_stateOrder;
    QHash<QString, QString> m_tokens; // token -> uid
    QMap<QString, Account> m_accounts; // uid -> account
    int m_nextUid = 10001;
    QHash<QString, Scan> m_scans;
    QStringList m_scanOrder;
    QMultiHash<QString, QTcpSocket*> m_scanWaiters;
    QTcpSocket* m_current = nullptr; // the connection whose request is being handled
    int m_scanHoldMs = 20000;
    int m_scanLifetimeMs = 5 * 60 * 1000;
    int m_apiDelayMs = 0;
    int m_templateDownloads = 0;
    int m_version = 1;
    QString m_versionContent;
    QString m_installUrl;
    QString m_md5;
    bool m_servesUpdate = false;
    QByteArray m_updateBundle;
    QString m_updateFileName;
    qint64 m_updateCutAfter = -1;
};
