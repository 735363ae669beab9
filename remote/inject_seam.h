// The seam to the platform's input injection, implemented by inject_seam_win.cpp and
// faked by the unit tests. Every injected event carries INJECTED_MARK.
#pragma once
#include <stdint.h>

#include "input_marks.h"

// Key flags of an injected key event.
constexpr uint32_t KEY_FLAG_EXTENDED = 0x1;
constexpr uint32_t KEY_FLAG_UP = 0x2;

// Flags of an injected mouse event.
constexpr uint32_t MOUSE_FLAG_MOVE = 0x0001;
constexpr uint32_t MOUSE_FLAG_LEFT_DOWN = 0x0002;
constexpr uint32_t MOUSE_FLAG_LEFT_UP = 0x0004;
constexpr uint32_t MOUSE_FLAG_RIGHT_DOWN = 0x0008;
constexpr uint32_t MOUSE_FLAG_RIGHT_UP = 0x0010;
constexpr uint32_t MOUSE_FLAG_MIDDLE_DOWN = 0x0020;
constexpr uint32_t MOUSE_FLAG_MIDDLE_UP = 0x0040;
constexpr uint32_t MOUSE_FLAG_WHEEL = 0x0800;
constexpr uint32_t MOUSE_FLAG_ABSOLUTE = 0x8000;

void InjectKey(uint8_t vk, uint8_t scan, uint32_t flags);
void InjectMouse(uint32_t flags, int32_t dx, int32_t dy, int32_t data);
// This PC's primary screen size in pixels.
void PrimaryScreen(int* width, int* height);
// The extent of all this PC's displays in pixels, which a PositionRecord is
// scaled to, and the pointer placed in it.
void DisplaysExtent(int* width, int* height);
void SetPointer(int x, int y);
