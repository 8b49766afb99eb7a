// The least a Qt Widgets program does to put a window on the screen: the yardstick for the
// player's start-up.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare window");
    window.setFixedSize(320, 120);
    window.show();
    return app.exec();
}
