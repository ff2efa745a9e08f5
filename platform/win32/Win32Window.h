// The Win32 window, cursor, region and clock calls the engine makes, over the
// platform window. Window frames have fixed nominal sizes here, so that
// AdjustWindowRectEx, MoveWindow and GetWindowRect agree with one another and
// a window moved to an adjusted rectangle gets exactly the client size asked for.
#pragma once

#include "base/DGExport.h"
#include "platform/win32/Win32Types.h"

DG_API LONG GetWindowLong(HWND window, int index);
DG_API LONG SetWindowLong(HWND window, int index, LONG value);
#define GetWindowLongA GetWindowLong
#define SetWindowLongA SetWindowLong
DG_API BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
DG_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
DG_API BOOL ShowWindow(HWND window, int command);
DG_API BOOL IsWindow(HWND window);
DG_API BOOL IsWindowVisible(HWND window);
DG_API BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
DG_API BOOL UpdateWindow(HWND window);
DG_API HMENU GetMenu(HWND window);
DG_API BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
DG_API BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
DG_API BOOL GetClientRect(HWND window, LPRECT rect);
DG_API BOOL GetWindowRect(HWND window, LPRECT rect);
DG_API BOOL ClientToScreen(HWND window, LPPOINT point);
DG_API BOOL ScreenToClient(HWND window, LPPOINT point);
DG_API HWND GetActiveWindow();
DG_API HWND GetForegroundWindow();
DG_API HWND GetDesktopWindow();
DG_API BOOL EnumDisplaySettings(const char *device, DWORD modeNumber, LPDEVMODE mode);
#define EnumDisplaySettingsA EnumDisplaySettings

DG_API int ShowCursor(BOOL show);
DG_API BOOL GetCursorInfo(PCURSORINFO info);
DG_API BOOL GetCursorPos(LPPOINT point);

// Keyboard: the top bit is set while the key is held. The keys a game polls
// (see dg2d::window::KeyDown); letters and digits are their ASCII capitals.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_F1 0x70
#define VK_F12 0x7B
DG_API SHORT GetAsyncKeyState(int virtualKey);

// Regions: rectangular only, which is all the clip lists need.
DG_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
DG_API HRGN CreateRectRgnIndirect(const RECT *rect);
// Writes the region as RGNDATA; with data null (or size too small) returns the
// size needed, else the size written; 0 on failure.
DG_API DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data);
DG_API BOOL DeleteObject(HGDIOBJ object);

// Milliseconds since the first call, wrapping as the Win32 clock does.
DG_API DWORD timeGetTime();
