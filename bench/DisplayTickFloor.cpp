// The least a window can cost that shows a running time as the main window does: every 18 ms it
// formats the time, draws it into a 126 x 36 picture off screen and has that picture repainted
// (run by player-cpu.sh beside the player, as the floor under the player's own display).
//
//   bench_display_tick [interval-ms] [drawn | repaint-only]
//
// With "repaint-only" the picture is not drawn, only filled with one of two colours in turn: the
// cost of the repaint and the tick without any drawing.
// Nothing else runs in it: no sound, no meters, no other widget changes. It sets up the window
// system connection as the player does (no shared-memory images), so the two pay the same for
// a repaint.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class TimeBox : public QWidget {
public:
    explicit TimeBox(QWidget* parent) : QWidget(parent), picture_(126, 36, QImage::Format_RGB32) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(229, 14, picture_.width(), picture_.height());
    }

    // Draws the time off screen and asks for a repaint, as the display tick does. With `drawn`
    // false the picture only alternates between two solid colours, so what remains is the
    // repaint alone.
    void showTime(long ms, bool drawn) {
        if (!drawn) {
            picture_.fill((ms / 18) % 2 != 0 ? Qt::black : Qt::darkGray);
            update();
            return;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%ld", ms / 3600000, ms / 60000 % 60,
                      ms / 1000 % 60, ms / 100 % 10);
        picture_.fill(Qt::black);
        QPainter painter(&picture_);
        painter.setPen(Qt::lightGray);
        painter.setFont(QFont(QStringLiteral("Sans"), 18));
        painter.drawText(picture_.rect(), Qt::AlignCenter, QString::fromLatin1(text));
        painter.end();
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.drawImage(event->rect().topLeft(), picture_, event->rect());
    }

private:
    QImage picture_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    const int interval = argc > 1 ? std::atoi(argv[1]) : 18;
    const bool drawn = !(argc > 2 && std::strcmp(argv[2], "repaint-only") == 0);
    QWidget window;
    window.resize(560, 160);
    auto* box = new TimeBox(&window);
    const auto start = std::chrono::steady_clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        box->showTime(static_cast<long>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                      drawn);
    });
    tick.start(interval > 0 ? interval : 18);
    window.show();
    return app.exec();
}
