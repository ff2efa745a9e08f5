// The GL side of a Direct3D device: the back and front buffers as framebuffer
// objects, one generated shader per texture stage set-up, sampler objects, and
// the batch. The device transforms vertices on the CPU and appends them here;
// they are drawn when the state they share changes, when the batch is full,
// or when something needs the pixels (clear, present, read-back, a texture
// being rewritten). Rows in the framebuffers run bottom-up, as GL has them.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/d3d9/internal/GLContext.h"

namespace dg2d::d3d9 {

constexpr int kMaxStages = 4;

// One texture stage's colour and alpha operations and arguments.
struct StageSetup {
    uint8_t colorOp = 0, colorArg1 = 0, colorArg2 = 0;
    uint8_t alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    bool operator==(const StageSetup &) const = default;
    auto operator<=>(const StageSetup &) const = default;
};

// One stage's addressing and filtering.
struct SamplerSetup {
    uint8_t addressU = 0, addressV = 0, minFilter = 0, magFilter = 0;
    bool operator==(const SamplerSetup &) const = default;
    auto operator<=>(const SamplerSetup &) const = default;
};

enum class Primitive : uint8_t { Triangles, Lines, Points };

// Everything the primitives of one batch share.
struct DrawState {
    uint8_t stageCount = 0; // stages before the first disabled one
    Primitive primitive = Primitive::Triangles;
    uint8_t colorMask = 0; // D3DCOLORWRITEENABLE bits
    GLenum cull = 0;       // 0 none, else the winding culled: GL_CW or GL_CCW
    bool blend = false;
    GLenum blendSrc = 0, blendDst = 0, blendOp = 0;
    GLenum blendSrcAlpha = 0, blendDstAlpha = 0, blendOpAlpha = 0;
    uint32_t blendFactor = 0; // D3DCOLOR
    GLint viewport[4] = {};   // GL coordinates: x, bottom-up y, width, height
    std::array<StageSetup, kMaxStages> stages{};
    std::array<SamplerSetup, kMaxStages> samplers{};
    std::array<GLuint, kMaxStages> textures{}; // 0: the default black texel
    bool operator==(const DrawState &) const = default;
};

// Where a texture's texels live: a GL texture of its own, or a cell of a
// shared page. Small textures share pages so that draws switching between
// them (glyphs, tiles, sprite frames) stay in one batch; each cell has a
// one-texel border repeating its edge, so filtering at the edges reads what
// clamping would. Coordinates of shared textures are moved into the page as
// vertices are made.
struct TextureSlot {
    GLuint gl = 0;
    int page = -1;    // index of the shared page, -1 for a texture of its own
    int x = 0, y = 0; // top-left texel inside the page
    int w = 0, h = 0;
    bool Shared() const { return page >= 0; }
};

// Per vertex: clip-space position, diffuse and texture factor as D3DCOLOR
// words, then one u, v pair per stage.
inline int VertexFloats(int stages) {
    return 6 + 2 * stages;
}

// The framebuffers, shaders and batch of one device (see the top of this file).
class GLRenderer {
public:
    explicit GLRenderer(GLContext *context) : context(context) {}
    ~GLRenderer();
    GLRenderer(GLRenderer const &) = delete;
    GLRenderer &operator=(GLRenderer const &) = delete;

    // Creates the buffers; false when GL refuses. The context is current after.
    bool Init(int width, int height, bool backBufferAlpha);
    bool Resize(int width, int height, bool backBufferAlpha);
    int Width() const { return width; }
    int Height() const { return height; }
    GLint MaxTextureSize() const { return maxTextureSize; }

    const DrawState &State() const { return state; }
    // Flushes what was gathered under the old state when the state differs.
    void SetState(const DrawState &next);
    // Room for count vertices of the current state's layout, appended to the
    // batch; null when out of memory.
    float *Append(int count);
    void Flush();
    void SetBatching(bool on) { batching = on; }
    bool Batching() const { return batching; }
    long DrawCalls() const { return drawCalls; }

    // Clears rectangles (GL coordinates) of the back buffer to a D3DCOLOR.
    void Clear(const std::vector<std::array<GLint, 4>> &rects, uint32_t color, uint8_t colorMask);
    // Makes the back buffer the front buffer and shows src of it in dst. The
    // new back buffer keeps the frame just shown with keepBackBuffer, else it
    // holds the one before.
    bool Present(const RECT &src, const RECT &dst, bool keepBackBuffer);
    // The front buffer as width x height 0xAARRGGBB words, top row first.
    bool ReadFront(std::vector<uint32_t> *pixels);

    // Textures hold 32-bit blue, green, red, alpha texels as they are in memory.
    GLuint CreateTexture(int w, int h, const void *pixels);
    void UploadTexture(GLuint texture, int x, int y, int w, int h, const void *pixels, int pitch);
    void DeleteTexture(GLuint texture);
    // A texture for a w x h image (tightly packed), shared when small enough
    // and share is set; false when GL refuses.
    bool CreateSlot(int w, int h, const void *image, bool share, TextureSlot *slot);
    // Brings the rectangle (x, y, rw, rh) of the slot up to date from its
    // whole image.
    void UploadSlot(const TextureSlot &slot, int x, int y, int rw, int rh, const void *image);
    void DeleteSlot(TextureSlot *slot);
    // Moves a shared texture into one of its own, for addressing that
    // repeats or coordinates beyond the border; false (slot unchanged) when
    // GL refuses.
    bool Unshare(TextureSlot *slot, const void *image);
    int PageSize() const { return std::min<int>(kPageSize, maxTextureSize); }
    // Drops the last count vertices appended (all from one Append).
    void Unappend(int count) { batchVertices -= std::min(count, batchVertices); }
    // Flushes first when the batch draws with texture.
    void BeforeTextureChange(GLuint texture);

private:
    // Shared pages are square; textures up to kMaxShared a side go into them.
    static constexpr int kPageSize = 1024, kMaxShared = 128;
    struct Cell {
        int x, y, w, h; // including the border
    };
    struct Shelf {
        int y, h, used;
    };
    struct Page {
        GLuint gl = 0;
        int cells = 0, top = 0;
        std::vector<Shelf> shelves;
        std::vector<Cell> free;
    };
    bool PlaceInPage(int cw, int ch, TextureSlot *slot);

    bool MakeBuffers(int width, int height, bool backBufferAlpha);
    void FreeBuffers();
    GLuint ProgramFor(const DrawState &s);
    GLuint SamplerFor(const SamplerSetup &s);
    void Apply();

    GLContext *context;
    int width = 0, height = 0;
    bool alphaInBackBuffer = true;
    GLint maxTextureSize = 0;
    GLuint backFbo = 0, backColor = 0, frontFbo = 0, frontColor = 0;
    GLuint vao = 0, vbo = 0, blackTexture = 0;
    std::map<std::pair<int, std::array<StageSetup, kMaxStages>>, GLuint> programs;
    std::map<SamplerSetup, GLuint> samplers;

    DrawState state;
    bool applied = false; // GL holds state (and the batch's vertex layout)
    int appliedFloats = -1;
    std::vector<float> batch;
    int batchVertices = 0;
    bool batching = true;
    long drawCalls = 0;
    std::vector<uint8_t> readBuffer;
    std::vector<Page> pages;
    std::vector<uint32_t> cellScratch;
};

} // namespace dg2d::d3d9
