#pragma once
// The version code as the platform classifies it, under a name that does not collide with the export.
int SupportVersionCode();
