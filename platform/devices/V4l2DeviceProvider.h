#pragma once
// The video input category's V4L2 cameras: every capture node root/video<N> (root is /dev), named by its
// card, with a stable DevicePath (root/v4l/by-id, else root/v4l/by-path, else the node). Binding an entry
// opens the node and makes a CV4l2CaptureFilter for it. The provider is registered with the system device
// enumerator when the platform library is loaded.
//
// Tests point the provider at a folder of their own and open fake devices for its nodes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/V4l2Device.h"
#include "platform/dshow/graph/DeviceCategory.h"

// Opens a node; an empty pointer with *pError set to the errno when it cannot be opened.
using V4l2DeviceOpener = std::function<std::shared_ptr<IV4l2Device>(const std::string& node, int* pError)>;

// Replaces where cameras are looked for and how they are opened; an empty opener opens real nodes.
void SetV4l2DeviceSource(std::string root, V4l2DeviceOpener opener);
// Back to /dev and real nodes.
void ResetV4l2DeviceSource();

std::vector<DeviceEntry> ListV4l2Cameras();
