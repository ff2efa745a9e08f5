# The one list of which folder may use which. Each entry names a folder of the
# library and the folders below it that its code may include. The build gives
# every folder an include tree holding only these (plus itself), so a wrong
# include fails to compile; tests/layering checks the sources against the same
# list. platform/win32/Win32Types.h, the Win32 value types the engine's own
# interface uses, includes nothing and is open to every folder.
#
# core, sprites and text are one tier: the engine object in core owns the
# sprite and text registries and drives them each frame, while sprites, fonts,
# text areas and overlays are bound objects of core. Headers of core only
# forward-declare sprite and text classes; their sources may include them.
set(DG2D_LAYERS
  base
  platform/window
  platform/web
  platform/win32
  platform/ddraw
  platform/d3d9
  formats
  core
  sprites
  text
  render_soft
  render_d3d)
set(DG2D_LAYER_DEPS_base "")
set(DG2D_LAYER_DEPS_platform/window base)
set(DG2D_LAYER_DEPS_platform/web base platform/window)
set(DG2D_LAYER_DEPS_platform/win32 base platform/window)
set(DG2D_LAYER_DEPS_platform/ddraw base platform/window platform/win32)
set(DG2D_LAYER_DEPS_platform/d3d9 base platform/window platform/win32)
set(DG2D_LAYER_DEPS_formats base)
set(DG2D_LAYER_DEPS_core base formats sprites text)
set(DG2D_LAYER_DEPS_sprites base formats core)
set(DG2D_LAYER_DEPS_text base formats core)
set(DG2D_LAYER_DEPS_render_soft base formats core sprites text
    platform/window platform/win32 platform/ddraw)
set(DG2D_LAYER_DEPS_render_d3d base formats core sprites text
    platform/window platform/win32 platform/d3d9)
set(DG2D_LAYER_OPEN_HEADERS platform/win32/Win32Types.h)

# Two backends implement platform/window's header: SDL2 (its own folder) on the
# desktop and the browser's HTML5 interfaces (platform/web) in the WebAssembly
# build, which has no OpenGL stand-in yet. Folders of the other build are still
# checked by the layering test, only not compiled.
set(DG2D_LAYERS_NATIVE_ONLY platform/window platform/d3d9 render_d3d)
set(DG2D_LAYERS_WEB_ONLY platform/web)

# Applications built on the library, outside its tiers: they use its public
# interface and name here the system libraries they use themselves beside it.
# The dg2d tool's Tiled importer inflates map layer data (zlib, zstd).
set(DG2D_APP_FOLDERS tools)
set(DG2D_APP_LIBS_tools zlib zstd)
