// The floor under every Folidex figure of the benchmark: a process that loads Qt's core and GUI
// libraries, makes the application object and ends, doing nothing of ours.
#include <QCoreApplication>
#include <QImage>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QImage image(8, 8, QImage::Format_RGB32);
    return image.isNull() ? 1 : 0;
}
