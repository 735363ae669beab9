// Menu command identifiers, the same in both programs. Portable, so that the
// menus' item lists can be built and checked without the platform.
#pragma once

constexpr unsigned IDM_EXIT = 40001;
constexpr unsigned IDM_CANCEL = 40002;
constexpr unsigned IDM_SETTINGS = 40006;
constexpr unsigned IDM_TOGGLE = 40013;
constexpr unsigned IDM_RECHECK = 40014;
constexpr unsigned IDM_STATUS = 147;
constexpr unsigned IDM_SEPARATOR = 900;
