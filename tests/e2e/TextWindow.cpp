// e2e-text-window: a frameless window with large dark text on a light ground, placed where the
// end-to-end tests drag their selection. Once the window is on screen its X window id is printed
// on standard output, so the test knows when and where it can start.
//
//   e2e-text-window X Y WIDTH HEIGHT PIXEL-SIZE LINE...
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class TextWindow : public QWidget {
public:
    TextWindow(QStringList lines, int pixelSize)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          lines_(std::move(lines)) {
        font_.setFamily(QStringLiteral("DejaVu Sans"));
        font_.setPixelSize(pixelSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xf4, 0xf4, 0xf0));
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.setFont(font_);
        painter.drawText(rect().adjusted(24, 12, -24, -12), Qt::AlignLeft | Qt::AlignVCenter,
                         lines_.join(QLatin1Char('\n')));
        if (!announced_) {
            announced_ = true;
            // After the first paint has reached the server, not merely after mapping.
            QTimer::singleShot(0, this, [this] {
                std::printf("%llu\n", static_cast<unsigned long long>(winId()));
                std::fflush(stdout);
            });
        }
    }

private:
    QStringList lines_;
    QFont font_;
    bool announced_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 7) {
        std::fprintf(stderr, "usage: e2e-text-window X Y WIDTH HEIGHT PIXEL-SIZE LINE...\n");
        return 2;
    }
    TextWindow window(args.mid(6), args[5].toInt());
    window.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    window.show();
    return app.exec();
}
