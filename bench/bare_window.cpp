// Floors under Belmora's figures on this machine: a Qt 6 program that does
// nothing but map a window like the banner (borderless, 81 x 28, on top).
//
//   belmora_bare_window           the window, named "Form1": launch_bench times
//                                 its start-up as it times belmora's, less no
//                                 tone, and bench.sh reads its peak memory
//   belmora_bare_window --tick    the window, named "bare-tick", and the chase's
//                                 own 10 ms timer (qt::StartTickSource) doing
//                                 nothing: the CPU floor of a caught chase
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "platform/qt/tick_source.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const bool tick = argc > 1 && std::strcmp(argv[1], "--tick") == 0;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget banner;
    banner.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    banner.setWindowTitle(QString::fromLatin1(tick ? "bare-tick" : "Form1"));
    banner.setGeometry(tick ? 200 : 0, tick ? 200 : 0, 81, 28);
    banner.show();
    if (tick) qt::StartTickSource(10, &banner, [](QObject*) {});
    return app.exec();
}
