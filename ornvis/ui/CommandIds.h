/*
 * Gives the main window's code compile-time integers in separate bands: up to 141 for resources,
 * the preview and the system menu item, 1004 to 1068 for controls, 32771 to 32849 for menu
 * commands, and offsets from WM_APP or WM_USER for messages. Sender and receiver meet only through
 * the number, as when the area window posts WM_DESKTOP_AREA_CHANGED to its owner. As inline
 * constexpr values they can serve as case labels and be included by several source files without
 * duplicate definitions.
 */
#pragma once
// Resource, control, command, message and timer ids of the main window. The numbers are fixed: other
// processes send the messages, and the settings and menus name the commands.
#include "ornvis/ui/TimerTable.h"  // the timers' ids
#include "platform/ui/WindowMessages.h"

// Dialogs, icons, bitmaps.
inline constexpr int IDD_ORNVIS_DIALOG = 102;
// Equal to IDD_ORNVIS_DIALOG: one numbers a child window and the other a dialog, so neither value
// alone tells which is meant.
inline constexpr int IDC_PREVIEW = 102;  // the preview child window
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDB_PAUSE = 131;
inline constexpr int IDB_PLAY = 132;
inline constexpr int IDB_ROTATE_LEFT = 140;
inline constexpr int IDB_ROTATE_RIGHT = 141;

// Controls of the main window.
inline constexpr int IDC_WEBCAM_LIST = 1004;
inline constexpr int IDC_RESOLUTION_LIST = 1007;
inline constexpr int IDC_STATIC_FRAMERATE = 1008;
inline constexpr int IDC_AUDIOTRACK_LIST = 1009;
inline constexpr int IDC_FRAMERATE_LIST = 1010;
inline constexpr int IDC_LISTEN = 1018;
inline constexpr int IDC_RECORD = 1019;
inline constexpr int IDC_RECORD_PAUSE = 1020;
inline constexpr int IDC_PAUSE_PLAY = 1023;
inline constexpr int IDC_CLIP_PATH = 1026;
inline constexpr int IDC_OPEN_FILE = 1027;
inline constexpr int IDC_CLIP_POSITION = 1028;
inline constexpr int IDC_CLIP_TIME = 1029;
inline constexpr int IDC_HIDE_BANNER = 1030;
inline constexpr int IDC_IMAGE_PATH = 1033;
inline constexpr int IDC_SELECT_AREA = 1038;
inline constexpr int IDC_FULL_AREA = 1039;
inline constexpr int IDC_ROTATE_LEFT = 1040;
inline constexpr int IDC_ROTATE_RIGHT = 1041;
inline constexpr int IDC_STATIC_AUDIOTRACK = 1045;
inline constexpr int IDC_MODE = 1052;
inline constexpr int IDC_STATIC_RESOLUTIONS = 1053;
inline constexpr int IDC_CONFIG = 1054;
// A gap in this list is not necessarily free: CDesktopSelectArea numbers its caption 1022 and
// CFinishingDialog its button 1070, both outside this header.
inline constexpr int IDC_STATUS = 1068;

// System menu item.
inline constexpr int IDM_ABOUTBOX = 16;

// Menu commands.
inline constexpr int ID_TRAY_EXIT = 32771;
// Menu commands lie above 32767, so they need more than a signed 16-bit variable: 32772 would turn
// into -32764 there.
inline constexpr int ID_TRAY_OPEN = 32772;
inline constexpr int ID_TRAY_WINDOW = 32773;
inline constexpr int ID_PIP_MODE = 32778;
inline constexpr int ID_ADD_FEATURE = 32779;
inline constexpr int ID_MODE_WEBCAM = 32785;
inline constexpr int ID_MODE_VIDEOCLIP = 32786;
inline constexpr int ID_MODE_DESKTOP = 32787;
inline constexpr int ID_MODE_IMAGE = 32788;
inline constexpr int ID_EXIT = 32794;
inline constexpr int ID_SETTINGS = 32795;
inline constexpr int ID_ABOUT = 32796;
inline constexpr int ID_ADD_LANGUAGE = 32797;
inline constexpr int ID_TWITCH = 32836;
inline constexpr int ID_ADD_TV_SERVER = 32837;
inline constexpr int ID_YOUTUBE = 32838;
inline constexpr int ID_CUSTOM_SERVER = 32839;
inline constexpr int ID_FACEBOOK = 32849;

// Messages of the main window.
inline constexpr UINT WM_RESTORE_INSTANCE = WM_APP + 0;
inline constexpr UINT WM_RECORD_STOPPED = WM_APP + 1;
inline constexpr UINT WM_CLIP_GRAPH_EVENT = WM_APP + 2;
inline constexpr UINT WM_SLIDER_POSITION = WM_APP + 3;
inline constexpr UINT WM_PIP_CLIP_GRAPH_EVENT = WM_APP + 4;
// Posted with both parameters 0; the rectangle travels through SetDesktopArea, which the area
// window calls before posting.
inline constexpr UINT WM_DESKTOP_AREA_CHANGED = WM_APP + 5;
inline constexpr UINT WM_RENAME_RESULT = WM_APP + 6;
inline constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;

