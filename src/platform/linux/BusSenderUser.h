#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <optional>

class QObject;

// Who sent a message, in the bus's words rather than the sender's: anything a message says about
// its sender is the sender's choice.
namespace BusSenderUser {

// Asks the bus for the uid of the connection named `sender` (its unique name) without blocking,
// and calls `done` on `context`'s thread with it, or with nothing when the bus cannot tell (the
// sender is gone, the bus does not answer in time). Nothing is called once `context` is gone.
void ask(const QDBusConnection& bus, const QString& sender, QObject* context,
         std::function<void(std::optional<uint>)> done);

} // namespace BusSenderUser
