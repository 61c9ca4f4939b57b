/*
 * Implements the settings-backed user record. Each setter stores its value and emits its own
 * change signal only when the value differs, so reloading identical data stays silent. load reads
 * the group "user" from the settings and the token from the secret store, migrating a plain-text
 * token first; save writes them back the same way. saveFromMap applies only the keys a map carries
 * and then saves, and clear resets every field to its default and saves. m_savedToken and
 * m_tokenSaved let save skip the secret store when the token has not changed since it was last
 * read or written.
 */
#include "WSUserModel.h"

#include "WSSecretStore.h"

#include <QSettings>

namespace {
// The settings group that holds every field except the token.
const QString kGroup = QStringLiteral("user");
}

WSUserModel::WSUserModel(QSettings* store, WSSecretStore* secrets, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_secrets(secrets)
{
}

QString WSUserModel::tokenSecretKey()
{
    return QStringLiteral("user/token");
}

void WSUserModel::setToken(const QString& value)
{
    // Equal values return early, so no change signal fires and no binding re-evaluates; every
    // setter below follows this pattern.
    if (m_token == value)
        return;
    m_token = value;
    emit tokenChanged();
}

void WSUserModel::setUsername(const QString& value)
{
    if (m_username == value)
        return;
    m_username = value;
    emit usernameChanged();
}

void WSUserModel::setPersonalExpireTime(int value)
{
    if (m_personalExpireTime == value)
        return;
    m_personalExpireTime = value;
    emit personalExpireTimeChanged();
}

void WSUserModel::setUid(const QString& value)
{
    if (m_uid == value)
        return;
    m_uid = value;
    emit uidChanged();
}

void WSUserModel::setRealNameStatus(int value)
{
    if (m_realNameStatus == value)
        return;
    m_realNameStatus = value;
    emit realNameStatusChanged();
}

void WSUserModel::setRealNameType(int value)
{
    if (m_realNameType == value)
        return;
    m_realNameType = value;
    emit realNameTypeChanged();
}

void WSUserModel::setSignPwdStatus(bool value)
{
    if (m_signPwdStatus == value)
        return;
    m_signPwdStatus = value;
    emit signPwdStatusChanged();
}

void WSUserModel::setPhone(const QString& value)
{
    if (m_phone == value)
        return;
    m_phone = value;
    emit phoneChanged();
}

void WSUserModel::setEmail(const QString& value)
{
    if (m_email == value)
        return;
    m_email = value;
    emit emailChanged();
}

void WSUserModel::setValidCoins(int value)
{
    if (m_validCoins == value)
        return;
    m_validCoins = value;
    emit validCoinsChanged();
}

void WSUserModel::setMemberType(int value)
{
    if (m_memberType == value)
        return;
    m_memberType = value;
    emit memberTypeChanged();
}

void WSUserModel::setPayStatus(bool value)
{
    if (m_payStatus == value)
        return;
    m_payStatus = value;
    emit payStatusChanged();
}

void WSUserModel::setSignLinkExpireDays(int value)
{
    if (m_signLinkExpireDays == value)
        return;
    m_signLinkExpireDays = value;
    emit signLinkExpireDaysChanged();
}

void WSUserModel::setCloseRealName(bool value)
{
    if (m_closeRealName == value)
        return;
    m_closeRealName = value;
    emit closeRealNameChanged();
}

void WSUserModel::setTakeCoins(int value)
{
    if (m_takeCoins == value)
        return;
    m_takeCoins = value;
    emit takeCoinsChanged();
}

void WSUserModel::setRegisterTime(int value)
{
    if (m_registerTime == value)
        return;
    m_registerTime = value;
    emit registerTimeChanged();
}

void WSUserModel::load()
{
    // Every key read below is relative to this group until endGroup.
    m_store->beginGroup(kGroup);
    // An older version kept the token in clear in the settings; move it to the secret store.
    QString token;
    // A plain-text token key is removed from the settings even when its value is empty; a
    // non-empty value is copied into the secret store and used in preference to the stored secret.
    if (m_store->contains(QStringLiteral("token"))) {
        token = m_store->value(QStringLiteral("token")).toString();
        m_store->remove(QStringLiteral("token"));
        if (!token.isEmpty())
            m_secrets->write(tokenSecretKey(), token);
    }
    if (token.isEmpty())
        token = m_secrets->read(tokenSecretKey());
    // Recording the loaded token as already saved lets a later save leave the secret store alone
    // unless setToken has changed the token.
    m_savedToken = token;
    m_tokenSaved = true;
    setToken(token);
    // Missing keys fall back to the defaults given here (empty strings, 0 and false); toInt on a
    // stored value that is not a number also gives 0.
    setUsername(m_store->value(QStringLiteral("username"), QString()).toString());
    setPersonalExpireTime(m_store->value(QStringLiteral("personalExpireTime"), 0).toInt());
    setUid(m_store->value(QStringLiteral("uid"), QString()).toString());
    setRealNameStatus(m_store->value(QStringLiteral("realNameStatus"), 0).toInt());
    setRealNameType(m_store->value(QStringLiteral("realNameType"), 0).toInt());
    setSignPwdStatus(m_store->value(QStringLiteral("signPwdStatus"), false).toBool());
    setPhone(m_store->value(QStringLiteral("phone"), QString()).toString());
    setEmail(m_store->value(QStringLiteral("email"), QString()).toString());
    setValidCoins(m_store->value(QStringLiteral("validCoins"), 0).toInt());
    setMemberType(m_store->value(QStringLiteral("memberType"), 0).toInt());
    setPayStatus(m_store->value(QStringLiteral("payStatus"), false).toBool());
    setSignLinkExpireDays(m_store->value(QStringLiteral("signLinkExpireDays"), 0).toInt());
    setCloseRealName(m_store->value(QStringLiteral("closeRealName"), false).toBool());
    setTakeCoins(m_store->value(QStringLiteral("takeCoins"), 0).toInt());
    setRegisterTime(m_store->value(QStringLiteral("registerTime"), 0).toInt());
    // The store is not owned and may be used by others, so the group must be closed again or their
    // later reads would stay relative to "user".
    m_store->endGroup();
}

void WSUserModel::save()
{
    // The secret is written when neither load nor save has run yet (m_tokenSaved false) or the
    // token changed; e.g. after load read "abc", setToken("xyz") followed by save writes "xyz"
    // once, and a second save writes nothing.
    if (!m_tokenSaved || m_savedToken != m_token) {
        m_secrets->write(tokenSecretKey(), m_token);
        m_savedToken = m_token;
        m_tokenSaved = true;
    }
    m_store->beginGroup(kGroup);
    // The plain-text token key is removed on every save, so after a save the token exists only in
    // the secret store.
    m_store->remove(QStringLiteral("token"));
    m_store->setValue(QStringLiteral("username"), m_username);
    m_store->setValue(QStringLiteral("personalExpireTime"), m_personalExpireTime);
    m_store->setValue(QStringLiteral("uid"), m_uid);
    m_store->setValue(QStringLiteral("realNameStatus"), m_realNameStatus);
    m_store->setValue(QStringLiteral("realNameType"), m_realNameType);
    m_store->setValue(QStringLiteral("signPwdStatus"), m_signPwdStatus);
    m_store->setValue(QStringLiteral("phone"), m_phone);
    m_store->setValue(QStringLiteral("email"), m_email);
    m_store->setValue(QStringLiteral("validCoins"), m_validCoins);
    m_store->setValue(QStringLiteral("memberType"), m_memberType);
    m_store->setValue(QStringLiteral("payStatus"), m_payStatus);
    m_store->setValue(QStringLiteral("signLinkExpireDays"), m_signLinkExpireDays);
    m_store->setValue(QStringLiteral("closeRealName"), m_closeRealName);
    m_store->setValue(QStringLiteral("takeCoins"), m_takeCoins);
    m_store->setValue(QStringLiteral("registerTime"), m_registerTime);
    m_store->endGroup();
}

void WSUserModel::saveFromMap(const QVariantMap& map)
{
    // Only keys the map contains are applied; absent keys keep their current values, and a present
    // key holding the wrong type converts to the empty string, 0 or false.
    if (map.contains(QStringLiteral("token")))
        setToken(map.value(QStringLiteral("token")).toString());
    if (map.contains(QStringLiteral("username")))
        setUsername(map.value(QStringLiteral("username")).toString());
    if (map.contains(QStringLiteral("personalExpireTime")))
        setPersonalExpireTime(map.value(QStringLiteral("personalExpireTime")).toInt());
    if (map.contains(QStringLiteral("uid")))
        setUid(map.value(QStringLiteral("uid")).toString());
    if (map.contains(QStringLiteral("realNameStatus")))
        setRealNameStatus(map.value(QStringLiteral("realNameStatus")).toInt());
    if (map.contains(QStringLiteral("realNameType")))
        setRealNameType(map.value(QStringLiteral("realNameType")).toInt());
    if (map.contains(QStringLiteral("signPwdStatus")))
        setSignPwdStatus(map.value(QStringLiteral("signPwdStatus")).toBool());
    if (map.contains(QStringLiteral("phone")))
        setPhone(map.value(QStringLiteral("phone")).toString());
    if (map.contains(QStringLiteral("email")))
        setEmail(map.value(QStringLiteral("email")).toString());
    if (map.contains(QStringLiteral("validCoins")))
        setValidCoins(map.value(QStringLiteral("validCoins")).toInt());
    if (map.contains(QStringLiteral("memberType")))
        setMemberType(map.value(QStringLiteral("memberType")).toInt());
    if (map.contains(QStringLiteral("payStatus")))
        setPayStatus(map.value(QStringLiteral("payStatus")).toBool());
    if (map.contains(QStringLiteral("signLinkExpireDays")))
        setSignLinkExpireDays(map.value(QStringLiteral("signLinkExpireDays")).toInt());
    if (map.contains(QStringLiteral("closeRealName")))
        setCloseRealName(map.value(QStringLiteral("closeRealName")).toBool());
    if (map.contains(QStringLiteral("takeCoins")))
        setTakeCoins(map.value(QStringLiteral("takeCoins")).toInt());
    if (map.contains(QStringLiteral("registerTime")))
        setRegisterTime(map.value(QStringLiteral("registerTime")).toInt());
    // The whole record is saved, not just the keys from the map, and userInfoSaved follows only
    // after that save.
    save();
    emit userInfoSaved();
}

void WSUserModel::clear()
{
    // Clearing the token makes it differ from m_savedToken whenever a token was held, so the save
    // below writes an empty token to the secret store; with the settings also reset, a later load
    // yields an empty record.
    setToken(QString());
    setUsername(QString());
    setPersonalExpireTime(0);
    setUid(QString());
    setRealNameStatus(0);
    setRealNameType(0);
    setSignPwdStatus(false);
    setPhone(QString());
    setEmail(QString());
    setValidCoins(0);
    setMemberType(0);
    setPayStatus(false);
    setSignLinkExpireDays(0);
    setCloseRealName(false);
    setTakeCoins(0);
    setRegisterTime(0);
    save();
}
