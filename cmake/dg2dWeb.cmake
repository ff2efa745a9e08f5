# The WebAssembly build (emscripten). Emscripten's own zlib and libpng are
# ports it would download at build time, so both are compiled here from the
# source folders the build script unpacks (DG2D_WEB_ZLIB_SOURCE and
# DG2D_WEB_PNG_SOURCE), as static libraries behind the usual imported names.
set(DG2D_WEB_ZLIB_SOURCE "" CACHE PATH "zlib source folder for the WebAssembly build")
set(DG2D_WEB_PNG_SOURCE "" CACHE PATH "libpng source folder for the WebAssembly build")
foreach(var DG2D_WEB_ZLIB_SOURCE DG2D_WEB_PNG_SOURCE)
  if(NOT EXISTS "${${var}}")
    message(FATAL_ERROR "${var} must name an unpacked source folder (./run web unpacks one)")
  endif()
endforeach()

set(zsrc ${DG2D_WEB_ZLIB_SOURCE})
# Debian's zlib source keeps the plain configuration header as zconf.h.in.
set(zconf ${CMAKE_BINARY_DIR}/web-zlib-include)
if(EXISTS ${zsrc}/zconf.h)
  configure_file(${zsrc}/zconf.h ${zconf}/zconf.h COPYONLY)
else()
  configure_file(${zsrc}/zconf.h.in ${zconf}/zconf.h COPYONLY)
endif()
add_library(dg2d_web_zlib STATIC
  ${zsrc}/adler32.c ${zsrc}/compress.c ${zsrc}/crc32.c ${zsrc}/deflate.c ${zsrc}/infback.c
  ${zsrc}/inffast.c ${zsrc}/inflate.c ${zsrc}/inftrees.c ${zsrc}/trees.c ${zsrc}/uncompr.c
  ${zsrc}/zutil.c)
target_include_directories(dg2d_web_zlib SYSTEM PUBLIC ${zsrc} ${zconf})
target_compile_options(dg2d_web_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS dg2d_web_zlib)

# libpng's configuration header comes prebuilt with its source.
set(psrc ${DG2D_WEB_PNG_SOURCE})
set(pconf ${CMAKE_BINARY_DIR}/web-png-include)
configure_file(${psrc}/scripts/pnglibconf.h.prebuilt ${pconf}/pnglibconf.h COPYONLY)
set(pfiles png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans
    pngwio pngwrite pngwtran pngwutil)
list(TRANSFORM pfiles PREPEND ${psrc}/)
list(TRANSFORM pfiles APPEND .c)
add_library(dg2d_web_png STATIC ${pfiles})
target_include_directories(dg2d_web_png SYSTEM PUBLIC ${psrc} ${pconf})
target_compile_definitions(dg2d_web_png PRIVATE PNG_ARM_NEON_OPT=0 PNG_INTEL_SSE_OPT=0)
target_compile_options(dg2d_web_png PRIVATE -w)
target_link_libraries(dg2d_web_png PUBLIC dg2d_web_zlib)
add_library(PNG::PNG ALIAS dg2d_web_png)

# The blitter's 128-bit loops run on wasm SIMD through emscripten's SSE2
# headers; the wider x86 loops are left out by their own guards.
add_compile_options(-msimd128 -msse2)
# Members only the SDL backend uses are unused in the browser's.
add_compile_options(-Wno-unused-private-field)
