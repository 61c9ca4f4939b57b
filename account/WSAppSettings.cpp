#include "WSAppSettings.h"

#include "WSNetworkManager.h"
#include "WSPrivateFiles.h"
#include "WSSecretStore.h"
#include "WSUserModel.h"

#include <QPointer>
#include <QSettings>

WSAppSettings* WSAppSettings::instance()
{
    static WSAppSettings* s_instance = new WSAppSettings();
    return s_instance;
}

WSAppSettings::WSAppSettings(QObject* parent)
    : QObject(parent)
    , m_settings(new QSettings(this))
    , m_user(new WSUserModel(m_settings, WSSecretStore::defaultStore(), this))
{
    // The store holds the user's phone number and e-mail address: private to the user.
    WSPrivateFiles::makePrivateFile(m_settings->fileName());
}

bool WSAppSettings::isLogin() const
{
    return !m_user->token().isEmpty();
}

void WSAppSettings::getUserInfo()
{
    const QString token = m_user->token();
    if (token.isEmpty())
        return;
    QPointer<WSUserModel> user = m_user;
    WSNetworkManager::instance()->getUserInfo([user, token](bool success, int, const QString&, const QJsonObject& data) {
        // A reply for a session that has since ended (signed out, or another user signed in)
        // must not bring the old record back.
        if (!success || !user || user->token() != token)
            return;
        user->saveFromMap(data.toVariantMap());
    });
}
