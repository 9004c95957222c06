#pragma once

#include <QString>

// Tells the desktop portal which application this host (unsandboxed) process is, where the portal
// has a registry for that; older portals guess from the process, often guessing nothing. Sent
// without waiting: a later call to the portal on the same connection arrives after it.
namespace PortalRegistry {

void announce(const QString& applicationId);

} // namespace PortalRegistry
