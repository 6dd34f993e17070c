#pragma once
// Where a test finds the build's programs and the source tree's files, found when the test runs rather than
// written into its objects: an absolute path in a compile definition differs between two clones of the
// tree, so the compiler cache could give no object of one clone's build to another's. Every source of a
// test set up with orn_test_folders gets this header and the macros standing for these calls (ORN_BIN_DIR,
// ORNVIS_VCAM_PATH, ORN_VAUDIO_SCRIPT). Each text lasts as long as the program.

// The build's bin/ folder, where its programs, plug-ins and test programs all go: the running test's own.
const char* BuildBinFolder();
// A file in it.
const char* BuildBinFile(const char* name);
// A path below the source tree's root, as the build's configuration wrote the root down.
const char* SourceFile(const char* relative);
