#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// One request to the desktop portal (org.freedesktop.portal.Request), as the screenshot and the
// global shortcuts make them: a fresh handle token; the path the portal answers on, derived from
// our bus name and the token and subscribed before the call (the answer may come before the call
// returns); the Response received on a thread of the request's own, so that a caller without an
// event loop (the capture job) gets it too; Close when the caller gives up.
class PortalRequest {
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

    // `answered` runs at most once, on the request's own thread.
    using Answered = std::function<void(uint32_t code, const QVariantMap& results)>;
    explicit PortalRequest(Answered answered);
    // Stops listening and ends the thread; a Response that comes later is dropped.
    ~PortalRequest();
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // The handle_token of the call this request belongs to.
    const QString& token() const { return token_; }
    // Subscribes to the path derived from the token; false when the bus refuses.
    bool listen();
    // The handle the call returned: a portal older than the handle token answers on a path of
    // its own choosing, which is then listened to instead. False when the bus refuses.
    bool follow(const QString& handle);
    // Tells the portal that the answer is no longer wanted (a cancel, a time-out).
    void close() const;

    // A fresh random token for handle_token and session_handle_token.
    static QString newToken();
    // The version of one of the portal's interfaces; nothing when the session bus has no portal
    // that offers it.
    static std::optional<uint32_t> version(const QString& interface, int timeoutMs);

private:
    class Receiver;
    bool subscribe(const QString& path);
    void unsubscribe();

    QString token_;
    QString path_;
    std::unique_ptr<QThread, void (*)(QThread*)> thread_;
    Receiver* receiver_;
};
