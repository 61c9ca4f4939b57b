/*
 * Declares the user record exposed to QML: sixteen read-write properties, each with its own change
 * signal, plus invokable load, save, saveFromMap and clear that move the record between memory,
 * the settings and the secret store. The object owns neither store, and both pointers are used
 * without null checks, so both stores must exist and outlive it. load fills the fields from the
 * stores, save writes them back, saveFromMap applies a map and then saves, and clear resets
 * everything and saves.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QSettings;
class WSSecretStore;

// The user signed in to the account service: sixteen fields kept in the settings group "user",
// except the token, which lives in the secret store. A non-empty token means signed in.
class WSUserModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(int personalExpireTime READ personalExpireTime WRITE setPersonalExpireTime NOTIFY personalExpireTimeChanged)
    Q_PROPERTY(QString uid READ uid WRITE setUid NOTIFY uidChanged)
    Q_PROPERTY(int realNameStatus READ realNameStatus WRITE setRealNameStatus NOTIFY realNameStatusChanged)
    Q_PROPERTY(int realNameType READ realNameType WRITE setRealNameType NOTIFY realNameTypeChanged)
    Q_PROPERTY(bool signPwdStatus READ signPwdStatus WRITE setSignPwdStatus NOTIFY signPwdStatusChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(int validCoins READ validCoins WRITE setValidCoins NOTIFY validCoinsChanged)
    Q_PROPERTY(int memberType READ memberType WRITE setMemberType NOTIFY memberTypeChanged)
    Q_PROPERTY(bool payStatus READ payStatus WRITE setPayStatus NOTIFY payStatusChanged)
    Q_PROPERTY(int signLinkExpireDays READ signLinkExpireDays WRITE setSignLinkExpireDays NOTIFY signLinkExpireDaysChanged)
    Q_PROPERTY(bool closeRealName READ closeRealName WRITE setCloseRealName NOTIFY closeRealNameChanged)
    Q_PROPERTY(int takeCoins READ takeCoins WRITE setTakeCoins NOTIFY takeCoinsChanged)
    Q_PROPERTY(int registerTime READ registerTime WRITE setRegisterTime NOTIFY registerTimeChanged)

public:
    // store: the settings store (not owned); secrets: where the token is kept (not owned).
    WSUserModel(QSettings* store, WSSecretStore* secrets, QObject* parent = nullptr);

    // Key of the token in the secret store.
    static QString tokenSecretKey();

    // Reads the group "user" and the secret-store token, emitting change signals only for fields
    // that differ from their current values.
    Q_INVOKABLE void load();
    // Writes every field to the settings; the token goes to the secret store only when it differs
    // from the one last loaded or saved.
    Q_INVOKABLE void save();
    // Keys named like the properties are applied and any other keys are ignored; save then runs
    // and userInfoSaved is emitted.
    Q_INVOKABLE void saveFromMap(const QVariantMap& map);
    // Resets all sixteen fields to empty, 0 or false and saves, so the secret store receives an
    // empty token whenever the token differs from the one last saved.
    Q_INVOKABLE void clear();

    QString token() const { return m_token; }
    void setToken(const QString& value);
    QString username() const { return m_username; }
    void setUsername(const QString& value);
    // personalExpireTime and registerTime are plain int values stored and returned as given;
    // nothing in this class interprets them.
    int personalExpireTime() const { return m_personalExpireTime; }
    void setPersonalExpireTime(int value);
    QString uid() const { return m_uid; }
    void setUid(const QString& value);
    int realNameStatus() const { return m_realNameStatus; }
    void setRealNameStatus(int value);
    int realNameType() const { return m_realNameType; }
    void setRealNameType(int value);
    bool signPwdStatus() const { return m_signPwdStatus; }
    void setSignPwdStatus(bool value);
    QString phone() const { return m_phone; }
    void setPhone(const QString& value);
    QString email() const { return m_email; }
    void setEmail(const QString& value);
    int validCoins() const { return m_validCoins; }
    void setValidCoins(int value);
    int memberType() const { return m_memberType; }
    void setMemberType(int value);
    bool payStatus() const { return m_payStatus; }
    void setPayStatus(bool value);
    int signLinkExpireDays() const { return m_signLinkExpireDays; }
    void setSignLinkExpireDays(int value);
    bool closeRealName() const { return m_closeRealName; }
    void setCloseRealName(bool value);
    int takeCoins() const { return m_takeCoins; }
    void setTakeCoins(int value);
    int registerTime() const { return m_registerTime; }
    void setRegisterTime(int value);

signals:
    void tokenChanged();
    void usernameChanged();
    void personalExpireTimeChanged();
    void uidChanged();
    void realNameStatusChanged();
    void realNameTypeChanged();
    void signPwdStatusChanged();
    void phoneChanged();
    void emailChanged();
    void validCoinsChanged();
    void memberTypeChanged();
    void payStatusChanged();
    void signLinkExpireDaysChanged();
    void closeRealNameChanged();
    void takeCoinsChanged();
    void registerTimeChanged();
    // Emitted only by saveFromMap, after its save; load, save and clear do not emit it.
    void userInfoSaved();

private:
    QSettings* m_store;
    WSSecretStore* m_secrets;
    // The token as last handed to the secret store, so unchanged saves do not rewrite it.
    QString m_savedToken;
    // False until the first load or save, so the first save always writes the token to the secret
    // store, even an empty one.
    bool m_tokenSaved = false;
    // All fields start at the same defaults that load falls back to and clear resets to.
    QString m_token = QString();
    QString m_username = QString();
    int m_personalExpireTime = 0;
    QString m_uid = QString();
    int m_realNameStatus = 0;
    int m_realNameType = 0;
    bool m_signPwdStatus = false;
    QString m_phone = QString();
    QString m_email = QString();
    int m_validCoins = 0;
    int m_memberType = 0;
    bool m_payStatus = false;
    int m_signLinkExpireDays = 0;
    bool m_closeRealName = false;
    int m_takeCoins = 0;
    int m_registerTime = 0;
};
