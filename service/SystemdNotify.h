#pragma once
// Tells the service manager how the launcher is doing, when it runs under systemd (a unit of type notify
// hands it $NOTIFY_SOCKET): READY when running, STOPPING while it winds down, and a line of status.
// Without the socket (a plain process, a test) nothing is sent.
#include <string>

#include "service/ServiceStatus.h"

// Sends one notification ("READY=1\nSTATUS=..."); false when there is no socket or it refuses.
bool NotifyServiceManager(const std::string& message);

// The notification a status record stands for.
std::string ServiceManagerMessage(const SERVICE_STATUS& status);
