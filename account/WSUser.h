#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

// An older account object. Its one live operation, getCurrentUserNameOrSysName, names the author
// of new annotations from the operating-system account; the token sign-in signs in only after
// the service has confirmed the token.
class WSUser : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY loggedInChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY phoneNumberChanged)
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    Q_PROPERTY(bool isVip READ isVip NOTIFY vipStatusChanged)
    Q_PROPERTY(QDateTime vipExpiry READ vipExpiry NOTIFY vipExpiryChanged)

public:
    static WSUser* instance();

    // Key of this object's token in the secret store (and its old plain-text settings key).
    static QString authTokenKey();

    bool isLoggedIn() const { return m_isLoggedIn; }
    QString phoneNumber() const { return m_phoneNumber; }
    QString email() const { return m_email; }
    bool isVip() const { return m_isVip; }
    QDateTime vipExpiry() const { return m_vipExpiry; }

    // The login name of the operating-system account running the process (empty when the
    // password database has no entry for it). Independent of any sign-in.
    static QString getCurrentUserNameOrSysName();
    static QString getCurrentSysUserName();

    Q_INVOKABLE void loginWithToken(const QString& token);
    Q_INVOKABLE void login(const QString& phone, const QString& password);
    Q_INVOKABLE void logout();

signals:
    void loggedInChanged();
    void phoneNumberChanged();
    void emailChanged();
    void vipStatusChanged();
    void vipExpiryChanged();

private:
    explicit WSUser(QObject* parent = nullptr);
    void emitAll();

    bool m_isLoggedIn = false;
    QString m_phoneNumber;
    QString m_email;
    bool m_isVip = false;
    QDateTime m_vipExpiry;
};
