#pragma once

#include <QApplication>

class QQmlApplicationEngine;

// The one engine of the process, set by main before the first window loads.
extern QQmlApplicationEngine* g_engine;

// The application object: refuses application-wide closes, lets a quit through only after the
// unsaved-documents check, turns open-file requests into file announcements and shows the
// first window again when the application is activated.
class MyApplication : public QApplication
{
public:
    MyApplication(int& argc, char** argv);
    bool event(QEvent* e) override;
};
