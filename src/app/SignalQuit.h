#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit on the GUI thread, so that a logout or a
// kill first ends a running selection instead of leaving the screenshot tool grabbing the screen.
class SignalQuit : public QObject {
    Q_OBJECT
public:
    explicit SignalQuit(std::function<void()> quit, QObject* parent = nullptr);
    // `quit` learns which signal came.
    explicit SignalQuit(std::function<void(int)> quit, QObject* parent = nullptr);
    ~SignalQuit() override;

private:
    std::function<void(int)> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
