/*
 * Sends and receives requests as session bus signals. Incoming signals pass from the slot for
 * their member to deliverIfOurs, which checks the arguments, asks the bus for the sender's uid and
 * calls the observer only from that later reply. The remembered post ids and the observer are
 * therefore read when the reply comes, not when the signal does.
 */
#include "platform/linux/DBusReopenChannel.h"

#include "platform/linux/BusSenderUser.h"

#include <QDBusMessage>
#include <QRandomGenerator>
#include <algorithm>
#include <unistd.h>

namespace {

constexpr size_t kRememberedPosts = 16;
constexpr qsizetype kMaxPostIdentifier = 64;

} // namespace

// The post id is drawn once per channel, not per post, so that repeated posts carry the same id
// and a receiver can recognise them.
DBusReopenChannel::DBusReopenChannel(QDBusConnection connection, QString userIdentifier,
                                     QObject* parent)
    : QObject(parent), connection_(std::move(connection)),
      userIdentifier_(userIdentifier.isEmpty() ? currentUserIdentifier()
                                               : std::move(userIdentifier)),
      postIdentifier_(QString::number(QRandomGenerator::system()->generate64(), 16)) {}

DBusReopenChannel::~DBusReopenChannel() {
    // An empty observer also removes the bus matches.
    observe({});
}

QString DBusReopenChannel::currentUserIdentifier() {
    return QString::number(::getuid());
}

void DBusReopenChannel::post(Request request) {
    auto signal = QDBusMessage::createSignal(path, interface,
                                             request == Request::settings ? settingsMember
                                             : request == Request::quit   ? quitMember
                                                                          : member);
    signal << userIdentifier_ << postIdentifier_;
    connection_.send(signal);
}

void DBusReopenChannel::observe(std::function<void(Request)> observer) {
    observer_ = std::move(observer);
    const bool wanted = bool(observer_);
    // The matches change only between having an observer and having none; swapping one observer
    // for another leaves them alone. After a failure subscribed_ keeps its old value, so the next
    // call tries again.
    if (wanted != subscribed_)
        subscribed_ = subscribe(wanted) ? wanted : subscribed_;
}

bool DBusReopenChannel::subscribe(bool wanted) {
    // The arg0 match keeps other users' signals from even reaching us.
    const QStringList match{userIdentifier_};
    // The empty service name accepts signals from any connection; deliverIfOurs finds out whose it
    // was.
    const auto change = [&](const char* name, const char* slot) {
        return wanted ? connection_.connect(QString(), path, interface, name, match, QString(),
                                            this, slot)
                      : connection_.disconnect(QString(), path, interface, name, match, QString(),
                                               this, slot);
    };
    // All three results are taken before they are combined, so one failure does not skip the
    // remaining members.
    const bool reopen = change(member, SLOT(onReopen(QDBusMessage)));
    const bool settings = change(settingsMember, SLOT(onShowSettings(QDBusMessage)));
    const bool quit = change(quitMember, SLOT(onQuit(QDBusMessage)));
    return reopen && settings && quit;
}

bool DBusReopenChannel::fromThisUser(const QDBusMessage& message) const {
    // The session bus admits only this user's processes; the argument keeps apart the users of a
    // bus that is shared after all (a system-wide daemon configured to allow it), and the bus
    // itself is asked who sent it before it counts.
    const auto arguments = message.arguments();
    return (arguments.size() == 1 || arguments.size() == 2) &&
           arguments.first().toString() == userIdentifier_;
}

void DBusReopenChannel::deliverIfOurs(const QDBusMessage& message, Request request) {
    if (!fromThisUser(message))
        return;
    const auto arguments = message.arguments();
    const QString post = arguments.size() == 2 ? arguments.at(1).toString() : QString();
    // Bounds what seenPosts_ can hold. This class's own ids fit easily: 64 bits in hexadecimal are
    // at most 16 characters.
    if (post.size() > kMaxPostIdentifier)
        return;
    BusSenderUser::ask(
        connection_, message.service(), this, [this, request, post](std::optional<uint> uid) {
            // The observer may have been cleared while the bus was answering, so it is tested
            // here.
            if (!uid || QString::number(*uid) != userIdentifier_ || !observer_)
                return;
            if (!post.isEmpty()) {
                // Ids are compared and recorded only after the uid is confirmed, so another user's
                // signals cannot fill the list. Of three quick repeats all waiting for the bus,
                // the first reply records the id and the other two stop here.
                if (std::find(seenPosts_.begin(), seenPosts_.end(), post) != seenPosts_.end())
                    return;
                seenPosts_.push_back(post);
                // The 17th id pushes out the oldest.
                if (seenPosts_.size() > kRememberedPosts)
                    seenPosts_.pop_front();
            }
            observer_(request);
        });
}

void DBusReopenChannel::onReopen(const QDBusMessage& message) {
    deliverIfOurs(message, Request::capture);
}

void DBusReopenChannel::onShowSettings(const QDBusMessage& message) {
    deliverIfOurs(message, Request::settings);
}

void DBusReopenChannel::onQuit(const QDBusMessage& message) {
    deliverIfOurs(message, Request::quit);
}
