#pragma once

#include "platform/ReopenChannel.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>

class QDBusMessage;

// The requests as signals on the session bus: path /io/korvane/Tobbin, interface
// io.korvane.Tobbin, member "reopen" (capture), "showSettings" or "quit", a string argument, the
// sender's uid, and then the sending channel's random id. A signal is acted on only when that
// argument is our uid and the bus confirms it as the sender's, which it can only while the sender
// is still connected (a second start stays for a moment after its posts); a channel's repeats of
// a request (a second start posts three times in case one is lost) are acted on once.
class DBusReopenChannel : public QObject, public ReopenChannel {
    Q_OBJECT
public:
    static constexpr const char* path = "/io/korvane/Tobbin";
    static constexpr const char* interface = "io.korvane.Tobbin";
    static constexpr const char* member = "reopen";
    static constexpr const char* settingsMember = "showSettings";
    static constexpr const char* quitMember = "quit";

    // `userIdentifier` defaults to getuid() in decimal.
    explicit DBusReopenChannel(QDBusConnection connection = QDBusConnection::sessionBus(),
                               QString userIdentifier = {}, QObject* parent = nullptr);
    ~DBusReopenChannel() override;

    void post(Request request) override;
    void observe(std::function<void(Request)> observer) override;

    static QString currentUserIdentifier();

private slots:
    void onReopen(const QDBusMessage& message);
    void onShowSettings(const QDBusMessage& message);
    void onQuit(const QDBusMessage& message);

private:
    QDBusConnection connection_;
    QString userIdentifier_;
    QString postIdentifier_;
    std::deque<QString> seenPosts_; // the ids of the last senders acted on
    bool fromThisUser(const QDBusMessage& message) const;
    void deliverIfOurs(const QDBusMessage& message, Request request);
    bool subscribe(bool wanted);

    std::function<void(Request)> observer_;
    bool subscribed_ = false;
};
