#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

// A stand-in for the desktop's notification daemon: serves org.freedesktop.Notifications on its
// own connection to a (private) session bus and records what it was asked.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout;
    };

    // Connects to `address` and takes the service name; check registered().
    explicit FakeNotificationServer(const QString& address, QStringList capabilities = {"body"});
    ~FakeNotificationServer() override;

    bool registered() const { return registered_; }
    void setRefusesNotify(bool refuses) { refusesNotify_ = refuses; }

    std::vector<Notification> notifications;
    std::vector<uint> closed;
    int capabilityQueries = 0;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QDBusConnection connection_;
    QStringList capabilities_;
    bool registered_ = false;
    bool refusesNotify_ = false;
    uint nextId_ = 1;
};
