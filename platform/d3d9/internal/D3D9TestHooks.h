// Hooks that let tests put the Direct3D stand-in into states a real machine
// reaches on its own: a device lost at a chosen Present, failing creation,
// a lesser card, an older DirectX. Not part of the public interface.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace dg2d::d3d9 {

// Direct3DCreate9 returns null while set.
void TestFailDirect3DCreate(bool fail);
// Makes `times` CreateDevice calls fail with D3DERR_NOTAVAILABLE after `after`
// more successes (after negative = never).
void TestFailCreateDevice(int after, int times = 1);
// Likewise for textures, vertex buffers and surfaces, with D3DERR_OUTOFVIDEOMEMORY.
void TestFailCreateResource(int after, int times = 1);
// Edits the capabilities both GetDeviceCaps report, for devices made from now
// on (null restores the real ones).
void TestSetCapsFilter(void (*filter)(D3DCAPS9 *caps));
// The present-th Present from now (1: the next) loses the device: it reports
// D3DERR_DEVICELOST, then TestCooperativeLevel reports D3DERR_DEVICELOST
// lostQueries times and D3DERR_DEVICENOTRESET after that, until a Reset.
void TestLoseDeviceAtPresent(IDirect3DDevice9 *device, int present, int lostQueries = 1);
// Off: every DrawPrimitive is its own GL draw call, as a plain mapping would do.
void TestSetBatching(IDirect3DDevice9 *device, bool on);
// GL draw calls the device has issued.
long TestDrawCalls(IDirect3DDevice9 *device);
// True when the device draws into its window's own GL context rather than a
// surfaceless one whose frames are copied into the window.
bool TestUsesWindowContext(IDirect3DDevice9 *device);
// Devices made from now on draw through a surfaceless context even with a display.
void TestPreferSurfaceless(bool prefer);
// Devices made from now on take OpenGL ES 3.0 where it is offered, as a
// browser's WebGL 2 would give them.
void TestPreferOpenGLES(bool prefer);
// True when the device's context is OpenGL ES.
bool TestUsesOpenGLES(IDirect3DDevice9 *device);
// The version word DirectXSetupGetVersion reports (0: the real one).
void TestSetDirectXVersion(DWORD version);
// Objects of the interface now alive (Direct3D objects, devices, resources).
int TestLiveObjects();
// Of those, the resources the host has released that the device still binds
// (a texture stage or the stream); they go with the next binding.
int TestHeldOnlyByBindings(IDirect3DDevice9 *device);

} // namespace dg2d::d3d9
