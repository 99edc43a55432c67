// The peers a user would pick, as whole processes for the benches:
//   bench_peer dialog        a bare QDialog with a caption, a line of text and a line edit (start-up,
//                            resident memory)
//   bench_peer bar SECONDS   a stock QProgressBar in a window that advances once a second for
//                            SECONDS (CPU while a limit counts)
// Both use the Fusion style, as the runner does; they stay until they are ended.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc >= 2 && std::strcmp(argv[1], "dialog") == 0) {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Peer dialog"));
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Full name of the learner:"), &dialog));
        auto *edit = new QLineEdit(&dialog);
        layout->addWidget(edit);
        dialog.resize(400, 150);
        dialog.show();
        edit->setFocus();
        return app.exec();
    }
    if (argc >= 3 && std::strcmp(argv[1], "bar") == 0) {
        const int seconds = std::atoi(argv[2]);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Peer bar"));
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new QProgressBar(&window);
        bar->setRange(0, seconds);
        bar->setValue(0);
        bar->setTextVisible(false);
        layout->addWidget(bar);
        window.resize(600, 60);
        window.show();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, bar, [bar] { bar->setValue(std::min(bar->value() + 1, bar->maximum())); });
        tick.start(1000);
        return app.exec();
    }
    std::fprintf(stderr, "usage: bench_peer dialog | bench_peer bar SECONDS\n");
    return 2;
}
