// The Win32 window, cursor, region and clock calls the engine makes, over the
// platform window. Window frames have fixed nominal sizes here, so that
// AdjustWindowRectEx, MoveWindow and GetWindowRect agree with one another and
// a window moved to an adjusted rectangle gets exactly the client size asked for.
#pragma once

#include "platform/win32/Win32Types.h"

LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value);
#define GetWindowLongA GetWindowLong
#define SetWindowLongA SetWindowLong
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
BOOL UpdateWindow(HWND window);
HMENU GetMenu(HWND window);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
HWND GetActiveWindow();
HWND GetForegroundWindow();
HWND GetDesktopWindow();
BOOL EnumDisplaySettings(const char *device, DWORD modeNumber, LPDEVMODE mode);
#define EnumDisplaySettingsA EnumDisplaySettings

int ShowCursor(BOOL show);
BOOL GetCursorInfo(PCURSORINFO info);
BOOL GetCursorPos(LPPOINT point);

// Regions: rectangular only, which is all the clip lists need.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT *rect);
// Writes the region as RGNDATA; with data null (or size too small) returns the
// size needed, else the size written; 0 on failure.
DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data);
BOOL DeleteObject(HGDIOBJ object);

// Milliseconds since the first call, wrapping as the Win32 clock does.
DWORD timeGetTime();
