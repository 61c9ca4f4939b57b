#pragma once

#include "WSUserModel.h"

#include <QObject>

class QSettings;

// Owner of the settings store and of the signed-in user; answers the sign-in test and relays the
// application-wide requests between native code and the windows.
class WSAppSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSUserModel* user READ user CONSTANT)

public:
    static WSAppSettings* instance();

    WSUserModel* user() const { return m_user; }
    QSettings* settings() const { return m_settings; }

    Q_INVOKABLE bool isLogin() const;
    Q_INVOKABLE void getUserInfo();

signals:
    void openAboutMenu();
    void openPreferenceMenu();
    void currentFileSaveAs();
    void windowTabClick();

private:
    explicit WSAppSettings(QObject* parent = nullptr);

    QSettings* m_settings;
    WSUserModel* m_user;
};
