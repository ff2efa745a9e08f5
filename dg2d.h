// dg2d: the whole public interface of the engine.
#pragma once

// core
#include "base/DGExport.h"
#include "base/DGError.h"
#include "base/DGTileCell.h"
#include "base/DGTypes.h"
#include "base/DFunc.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"
#include "base/DTLinkedP.h"
#include "core/DGBaseObject.h"
#include "core/DGBoundObjectBase.h"
#include "core/DGCustomObject.h"
#include "core/DGLayer.h"
#include "core/DGLevel.h"
#include "core/DGTileSet.h"
#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"

// sprites
#include "sprites/DGSprite.h"
#include "sprites/DGSpriteAnimSequence.h"
#include "sprites/DGSpriteAnimInstance.h"
#include "sprites/DGSpriteObjectItem.h"
#include "sprites/DGSpriteObject.h"
#include "sprites/DGSpriteItemInstance.h"
#include "sprites/DGSpriteInstance.h"

// fonts, text areas, overlays
#include "text/DGFont.h"
#include "text/DGTextArea.h"
#include "text/DGOverlay.h"

// formats
#include "formats/DHuffman.h"
#include "formats/DTItemBaseClass.h"
#include "formats/TSClass.h"
#include "formats/DLevel.h"
#include "formats/DReduceColours.h"
#include "formats/TSRip.h"

// image readers
#include "formats/DGPcxImage.h"
#include "formats/DGPngImage.h"
#include "formats/DGPngWriter.h"

// software blitter and pixel format converter
#include "render_soft/DGSoftwareBlit.h"
#include "render_soft/DGPixelConverter.h"

// texture pixel conversion
#include "render_d3d/DGTexturePixels.h"

// platform layer: window helpers, Win32 subset, DirectDraw 7, Direct3D 9 and D3DX 9
#include "platform/win32/Win32Types.h"
#include "platform/win32/Win32Com.h"
#include "platform/win32/Win32Window.h"
#include "platform/window/DGPlatformWindow.h"
#include "platform/ddraw/DDraw.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/DXErr9.h"

// DirectDraw objects of the software mode
#include "render_soft/DGDirectDrawObjects.h"

// software-mode engine, tile pages and layer drawing; sprites, fonts and overlays
#include "render_soft/DGraphicsEngineDirectDraw.h"
#include "render_soft/DGTileDirectDraw.h"
#include "render_soft/DGTileSetDirectDraw.h"
#include "render_soft/DGTileSetsDirectDraw.h"
#include "render_soft/DGLayerDirectDraw.h"
#include "render_soft/DGLevelDirectDraw.h"
#include "render_soft/DGLevelsDirectDraw.h"
#include "render_soft/DGViewPortDirectDraw.h"
#include "render_soft/DGSpriteDirectDraw.h"
#include "render_soft/DGSpriteInstanceDirectDraw.h"
#include "render_soft/DGBoundObjectBaseDirectDraw.h"
#include "render_soft/DGFontDirectDraw.h"
#include "render_soft/DGOverlayDirectDraw.h"

// accelerated mode: Direct3D objects, engine, tile textures and layer vertex buffers
#include "render_d3d/DGDirect3DObjects.h"
#include "render_d3d/DGraphicsEngineDirect3D.h"
#include "render_d3d/DGTileSetDirect3D.h"
#include "render_d3d/DGLayerDirect3D.h"
#include "render_d3d/DGLevelDirect3D.h"
#include "render_d3d/DGBoundObjectBaseDirect3D.h"
#include "render_d3d/DGSpriteDirect3D.h"
#include "render_d3d/DGFontDirect3D.h"
