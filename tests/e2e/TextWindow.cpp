// e2e-text-window: a frameless window with large dark text on a light ground, placed where the
// end-to-end tests drag their selection. Once the window is on screen its X window id is printed
// on standard output, so the test knows when and where it can start.
//
//   e2e-text-window X Y WIDTH HEIGHT PIXEL-SIZE LINE...
//
// Full screen, for compositors that do not say where a window is: once painted at the screen's
// size, the window prints "text X Y WIDTH HEIGHT", where the text lies on screen, and then
// "enter" and "leave" as the pointer comes and goes. A selection tool that covers the screen
// takes the pointer away, so "leave" says it is ready for the drag.
//
//   e2e-text-window fullscreen PIXEL-SIZE LINE...
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

constexpr int kMarginX = 24, kMarginY = 12;

class TextWindow : public QWidget {
public:
    TextWindow(QStringList lines, int pixelSize, bool fullScreen)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          lines_(std::move(lines)), fullScreen_(fullScreen) {
        font_.setFamily(QStringLiteral("DejaVu Sans"));
        font_.setPixelSize(pixelSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xf4, 0xf4, 0xf0));
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.setFont(font_);
        const QRect area = rect().adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter;
        const QString text = lines_.join(QLatin1Char('\n'));
        painter.drawText(area, flags, text);
        if (announced_)
            return;
        // A full-screen window may be painted at its first size before the compositor resizes it.
        if (fullScreen_ && size() != screen()->size())
            return;
        announced_ = true;
        const QRect bounds = QFontMetrics(font_).boundingRect(area, flags, text);
        // After the first paint has reached the server, not merely after mapping.
        QTimer::singleShot(0, this, [this, bounds] {
            if (fullScreen_) {
                std::printf("text %d %d %d %d\n", bounds.x(), bounds.y(), bounds.width(),
                            bounds.height());
                if (underMouse())
                    say("enter");
            } else
                std::printf("%llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        });
    }
    void enterEvent(QEnterEvent*) override { say("enter"); }
    void leaveEvent(QEvent*) override { say("leave"); }

private:
    void say(const char* word) {
        if (!fullScreen_ || !announced_)
            return;
        std::printf("%s\n", word);
        std::fflush(stdout);
    }

    QStringList lines_;
    QFont font_;
    bool fullScreen_;
    bool announced_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() >= 4 && args[1] == QStringLiteral("fullscreen")) {
        TextWindow window(args.mid(3), args[2].toInt(), true);
        window.showFullScreen();
        return app.exec();
    }
    if (args.size() < 7) {
        std::fprintf(stderr, "usage: e2e-text-window X Y WIDTH HEIGHT PIXEL-SIZE LINE...\n"
                             "       e2e-text-window fullscreen PIXEL-SIZE LINE...\n");
        return 2;
    }
    TextWindow window(args.mid(6), args[5].toInt(), false);
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.show();
    return app.exec();
}
