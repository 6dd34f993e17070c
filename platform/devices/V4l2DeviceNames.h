#pragma once
// How a V4L2 camera is named in the video input category: FriendlyName is the driver's card name, and
// DevicePath is a path that stays the same across reboots and replugging (a link under /dev/v4l/by-id, or
// else /dev/v4l/by-path), so a camera chosen by path is found again; the node itself when no link exists.
#include <string>

#include "platform/devices/V4l2Device.h"

// The card name of a node that captures video; false for nodes that do not (metadata nodes, outputs).
bool V4l2CaptureCardName(IV4l2Device& device, std::string* pName);

// The first link in byIdFolder, then in byPathFolder, that resolves to the node; else the node.
std::string StableV4l2Path(const std::string& node, const std::string& byIdFolder = "/dev/v4l/by-id",
                           const std::string& byPathFolder = "/dev/v4l/by-path");
