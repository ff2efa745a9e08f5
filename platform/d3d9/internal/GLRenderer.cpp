/*
 * Turns Direct3D fixed-function drawing into OpenGL on the device's GLContext. SetState names the
 * state for the next vertices, Append hands out room for them in one growing array, and Flush
 * uploads and draws that batch with the state applied lazily by Apply; every state change, clear,
 * texture change or Present flushes first, so the GL calls keep the Direct3D order. Each distinct
 * stage setup gets its own generated GLSL program, and samplers are cached in the same way.
 * Drawing goes into a back framebuffer that Present copies or swaps into the front one. Small
 * textures can share large page textures, where a shelf allocator gives each one a cell with a
 * one-texel border. Init must succeed before anything else is used.
 */
#include "platform/d3d9/internal/GLRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/d3d9/D3D9.h"

namespace dg2d::d3d9 {

namespace {

// A batch is drawn when it reaches this many vertices, keeping uploads modest.
constexpr int kMaxBatchVertices = 6 * 4096;

// Strings are built by appending: GCC 12 warns wrongly about "x" + string.
std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts)
        s.append(p);
    return s;
}

// Colours arrive as D3DCOLOR words, blue, green, red, alpha in memory, and so
// do texels: both are swizzled back in the shaders.
std::string Header(bool es) {
    // OpenGL ES fragment shaders have no default float precision, so the ES header sets one; GL
    // 3.3 core needs no such line.
    return es ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n";
}

// The inputs must match the attribute pointers Apply sets: location 0 is the position, already in
// clip space and passed through; 1 and 2 are the diffuse and texture-factor bytes; 3 + i holds the
// coordinates of stage i, so with two stages a_uv1 sits at location 4.
std::string VertexSource(bool es, int stages) {
    std::string s = Header(es);
    s += "layout(location = 0) in vec4 a_pos;\n"
         "layout(location = 1) in vec4 a_diffuse;\n"
         "layout(location = 2) in vec4 a_tfactor;\n"
         "out vec4 v_diffuse;\n"
         "flat out vec4 v_tfactor;\n";
    // The texture factor is flat because it is the same for every vertex of a draw, so there is
    // nothing to interpolate.
    for (int i = 0; i < stages; ++i) {
        const std::string n = std::to_string(i);
        s += Cat({"layout(location = ", std::to_string(3 + i), ") in vec2 a_uv", n, ";\n"});
        s += Cat({"out vec2 v_uv", n, ";\n"});
    }
    // gl_PointSize is written so that point primitives come out one pixel wide under both GL and
    // ES.
    s += "void main() {\n"
         "  gl_Position = a_pos;\n"
         "  gl_PointSize = 1.0;\n"
         "  v_diffuse = a_diffuse.bgra;\n"
         "  v_tfactor = a_tfactor.bgra;\n";
    for (int i = 0; i < stages; ++i)
        s += Cat({"  v_uv", std::to_string(i), " = a_uv", std::to_string(i), ";\n"});
    s += "}\n";
    return s;
}

// A stage reads its texture only when an argument selects it, or when its operation blends by
// texture alpha; Op names t<n> for those two operations, so without them the shader would use an
// undeclared variable.
bool UsesTexture(const StageSetup &st) {
    auto tex = [](uint8_t a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    return tex(st.colorArg1) || tex(st.colorArg2) || tex(st.alphaArg1) || tex(st.alphaArg2) ||
           st.colorOp == D3DTOP_BLENDTEXTUREALPHA || st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
           st.alphaOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
}

// Alpha replication is applied before complement, so TEXTURE|COMPLEMENT at stage 1 for "rgb" gives
// "((vec4(1.0) - t1)).rgb", and with ALPHAREPLICATE added the complement is taken of the
// replicated alpha.
std::string Arg(uint8_t arg, int stage, const char *part) {
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        v = "v_diffuse";
        break;
    case D3DTA_CURRENT:
        v = "cur";
        break;
    case D3DTA_TEXTURE:
        v = Cat({"t", std::to_string(stage)});
        break;
    case D3DTA_TFACTOR:
        v = "v_tfactor";
        break;
    default: // no specular colour, temporary register or stage constant here
        v = "vec4(0.0)";
        break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) v = Cat({"(", v, ").aaaa"});
    if (arg & D3DTA_COMPLEMENT) v = Cat({"(vec4(1.0) - ", v, ")"});
    return Cat({"(", v, ").", part});
}

// a is argument 1 and b is argument 2; mix(b, a, f) gives a*f + b*(1-f), with a weighted by the
// blend alpha. An operation not listed yields an empty string, and a shader built from it does not
// compile, so ProgramFor records 0 for that setup.
std::string Op(uint8_t op, const std::string &a, const std::string &b, int stage) {
    const std::string t = Cat({"t", std::to_string(stage)});
    switch (op) {
    case D3DTOP_SELECTARG1:
        return a;
    case D3DTOP_SELECTARG2:
        return b;
    case D3DTOP_MODULATE:
        return Cat({a, " * ", b});
    case D3DTOP_MODULATE2X:
        return Cat({"2.0 * ", a, " * ", b});
    case D3DTOP_MODULATE4X:
        return Cat({"4.0 * ", a, " * ", b});
    case D3DTOP_ADD:
        return Cat({a, " + ", b});
    case D3DTOP_ADDSIGNED:
        return Cat({a, " + ", b, " - 0.5"});
    case D3DTOP_ADDSIGNED2X:
        return Cat({"2.0 * (", a, " + ", b, " - 0.5)"});
    case D3DTOP_SUBTRACT:
        return Cat({a, " - ", b});
    case D3DTOP_ADDSMOOTH:
        return Cat({a, " + ", b, " - ", a, " * ", b});
    case D3DTOP_BLENDDIFFUSEALPHA:
        return Cat({"mix(", b, ", ", a, ", v_diffuse.a)"});
    case D3DTOP_BLENDTEXTUREALPHA:
        return Cat({"mix(", b, ", ", a, ", ", t, ".a)"});
    case D3DTOP_BLENDFACTORALPHA:
        return Cat({"mix(", b, ", ", a, ", v_tfactor.a)"});
    case D3DTOP_BLENDCURRENTALPHA:
        return Cat({"mix(", b, ", ", a, ", cur.a)"});
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return Cat({a, " + ", b, " * (1.0 - ", t, ".a)"});
    }
    return "";
}

// Operations whose result stays in [0, 1] when their arguments do.
bool Bounded(uint8_t op) {
    switch (op) {
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_ADDSMOOTH:
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
        return true;
    }
    return false;
}

// cur starts as the interpolated diffuse colour and each stage overwrites it. For example, a
// colour MODULATE of texture and diffuse with an alpha SELECTARG1 of texture at stage 0 gives "cur
// = vec4((t0).rgb * (v_diffuse).rgb, (t0).a);". Sampler u_tex<i> is tied to texture unit i by
// ProgramFor.
std::string FragmentSource(bool es, int stages, const std::array<StageSetup, kMaxStages> &st) {
    std::string s = Header(es);
    s += "in vec4 v_diffuse;\n"
         "flat in vec4 v_tfactor;\n"
         "out vec4 o_color;\n";
    for (int i = 0; i < stages; ++i) {
        s += Cat({"in vec2 v_uv", std::to_string(i), ";\n"});
        s += Cat({"uniform sampler2D u_tex", std::to_string(i), ";\n"});
    }
    s += "void main() {\n"
         "  vec4 cur = v_diffuse;\n";
    for (int i = 0; i < stages; ++i) {
        const StageSetup &g = st[size_t(i)];
        std::string n = std::to_string(i);
        if (UsesTexture(g))
            s += Cat({"  vec4 t", n, " = texture(u_tex", n, ", v_uv", n, ").bgra;\n"});
        std::string color =
            Op(g.colorOp, Arg(g.colorArg1, i, "rgb"), Arg(g.colorArg2, i, "rgb"), i);
        // A disabled alpha operation carries the previous stage's alpha through unchanged.
        std::string alpha = g.alphaOp == D3DTOP_DISABLE ? std::string("cur.a")
                                                        : Op(g.alphaOp, Arg(g.alphaArg1, i, "a"),
                                                             Arg(g.alphaArg2, i, "a"), i);
        // Results leave [0, 1] only for the adding and scaling operations.
        if (Bounded(g.colorOp) && (g.alphaOp == D3DTOP_DISABLE || Bounded(g.alphaOp)))
            s += Cat({"  cur = vec4(", color, ", ", alpha, ");\n"});
        else
            s += Cat({"  cur = clamp(vec4(", color, ", ", alpha, "), 0.0, 1.0);\n"});
    }
    s += "  o_color = cur;\n}\n";
    return s;
}

// A failed compile returns 0 and keeps no log; ProgramFor then gives up on that setup.
GLuint Compile(GLenum type, const std::string &source) {
    GLuint shader = glCreateShader(type);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Direct3D address modes become GL wrap modes; every mode other than wrap and mirror clamps to the
// edge.
GLenum AddressMode(uint8_t mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP:
        return GL_REPEAT;
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    default: // clamp; border and mirror-once are not offered
        return GL_CLAMP_TO_EDGE;
    }
}

// Textures here have a single level, so only point versus linear sampling matters; every filter
// except point and none becomes linear.
GLenum Filter(uint8_t filter) {
    return filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR;
}

} // namespace

// Settle comes before FreeBuffers so that a surfaceless context can still read a frame it has not
// delivered out of the front framebuffer before that framebuffer is deleted.
GLRenderer::~GLRenderer() {
    if (!context->MakeCurrent()) return; // the context goes with its objects
    context->Settle();
    FreeBuffers();
    for (auto &p : programs)
        glDeleteProgram(p.second);
    for (auto &s : samplers)
        glDeleteSamplers(1, &s.second);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
    if (blackTexture) glDeleteTextures(1, &blackTexture);
    for (Page &page : pages)
        if (page.gl) glDeleteTextures(1, &page.gl);
}

// maxTextureSize limits the shared pages. The 1x1 opaque black texture is what Apply binds for a
// stage whose texture is empty or has been deleted.
bool GLRenderer::Init(int w, int h, bool backBufferAlpha) {
    if (!context->MakeCurrent()) return false;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    const uint8_t black[4] = {0, 0, 0, 255};
    blackTexture = CreateTexture(1, 1, black);
    if (!vao || !vbo || !blackTexture) return false;
    return MakeBuffers(w, h, backBufferAlpha);
}

// Pending vertices are drawn into the old back buffer and a pending frame is delivered before both
// framebuffers are deleted and rebuilt at the new size.
bool GLRenderer::Resize(int w, int h, bool backBufferAlpha) {
    if (!context->MakeCurrent()) return false;
    Flush();
    context->Settle();
    FreeBuffers();
    return MakeBuffers(w, h, backBufferAlpha);
}

// Builds back and front as RGBA8 renderbuffers, each on its own framebuffer. Both are cleared to
// opaque black, so the first Present shows black and a back buffer without alpha starts with alpha
// 1.
bool GLRenderer::MakeBuffers(int w, int h, bool backBufferAlpha) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (w <= 0 || h <= 0 || w > maxSize || h > maxSize) return false;
    width = w;
    height = h;
    alphaInBackBuffer = backBufferAlpha;
    GLuint *fbos[2] = {&backFbo, &frontFbo};
    GLuint *colors[2] = {&backColor, &frontColor};
    for (int i = 0; i < 2; ++i) {
        glGenRenderbuffers(1, colors[i]);
        glBindRenderbuffer(GL_RENDERBUFFER, *colors[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glGenFramebuffers(1, fbos[i]);
        glBindFramebuffer(GL_FRAMEBUFFER, *fbos[i]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  *colors[i]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
        // A back buffer without alpha reads as opaque; its alpha is never written.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The framebuffer binding, scissor and mask were changed behind Apply, so the next draw must
    // apply its state again.
    applied = false;
    return glGetError() == GL_NO_ERROR;
}

// GL ignores zero names, so this can run on buffers that were never made or were only partly made.
void GLRenderer::FreeBuffers() {
    GLuint fbos[2] = {backFbo, frontFbo};
    GLuint colors[2] = {backColor, frontColor};
    glDeleteFramebuffers(2, fbos);
    glDeleteRenderbuffers(2, colors);
    backFbo = frontFbo = backColor = frontColor = 0;
}

// Programs are cached by stage count together with the whole stage array. Sampler uniforms are set
// once after linking, because unit i always serves stage i; this leaves the new program bound,
// which Apply binds anyway.
GLuint GLRenderer::ProgramFor(const DrawState &s) {
    auto key = std::make_pair(int(s.stageCount), s.stages);
    auto found = programs.find(key);
    if (found != programs.end()) return found->second;
    GLuint vs = Compile(GL_VERTEX_SHADER, VertexSource(context->IsES(), s.stageCount));
    GLuint fs =
        Compile(GL_FRAGMENT_SHADER, FragmentSource(context->IsES(), s.stageCount, s.stages));
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (program) {
        glUseProgram(program);
        for (int i = 0; i < s.stageCount; ++i)
            glUniform1i(glGetUniformLocation(program, Cat({"u_tex", std::to_string(i)}).c_str()),
                        i);
    }
    try {
        // A failed build is cached as 0, so a setup that does not compile is not recompiled on
        // every Apply; if the insert itself fails, the program is built again next time.
        programs.emplace(key, program); // a failed build is not tried again
    } catch (std::bad_alloc const &) {
    }
    return program;
}

// Samplers are bound per unit and override the textures' own parameters, so one texture can be
// drawn with different address and filter setups. If caching fails, 0 is returned and the unit
// falls back to the texture's own parameters.
GLuint GLRenderer::SamplerFor(const SamplerSetup &s) {
    auto found = samplers.find(s);
    if (found != samplers.end()) return found->second;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s.addressU)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s.addressV)));
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(Filter(s.minFilter)));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(Filter(s.magFilter)));
    try {
        samplers.emplace(s, sampler);
    } catch (std::bad_alloc const &) {
        glDeleteSamplers(1, &sampler);
        return 0;
    }
    return sampler;
}

// An identical state keeps the batch open, so consecutive draws with the same state become one GL
// draw call; any other state first draws what was batched under the old state.
void GLRenderer::SetState(const DrawState &next) {
    if (next == state) return;
    Flush();
    state = next;
    applied = false;
}

// Returns room for count vertices at the end of the batch, for the caller to fill, and counts them
// as added. If the batch would pass 24576 vertices it is drawn first: with 24570 queued,
// Append(12) flushes and writes at the start. The array only grows and is reused between batches.
// A returned pointer holds until the next Append. On allocation failure nothing is added and null
// is returned.
float *GLRenderer::Append(int count) {
    if (batchVertices + count > kMaxBatchVertices) Flush();
    const size_t floats = size_t(VertexFloats(state.stageCount));
    const size_t at = size_t(batchVertices) * floats;
    try {
        if (batch.size() < at + size_t(count) * floats) batch.resize(at + size_t(count) * floats);
    } catch (std::bad_alloc const &) {
        return nullptr;
    }
    batchVertices += count;
    return batch.data() + at;
}

// Called lazily from Flush. It binds everything a draw needs, because clears, uploads, reads and
// Present all change bindings and then reset applied.
void GLRenderer::Apply() {
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
    glViewport(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
    // D3D never draws outside the viewport; GL's guard band may.
    glEnable(GL_SCISSOR_TEST);
    glScissor(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
    // Alpha is never written into a back buffer without alpha, so it stays at the 1 it was cleared
    // to.
    uint8_t mask = state.colorMask;
    glColorMask((mask & D3DCOLORWRITEENABLE_RED) != 0, (mask & D3DCOLORWRITEENABLE_GREEN) != 0,
                (mask & D3DCOLORWRITEENABLE_BLUE) != 0,
                alphaInBackBuffer && (mask & D3DCOLORWRITEENABLE_ALPHA) != 0);
    // state.cull holds the winding to be removed: with GL_CW the front face is made
    // counter-clockwise, and culling back faces then drops the clockwise ones.
    if (state.cull) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(state.cull == GL_CW ? GL_CCW : GL_CW);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (state.blend) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(state.blendSrc, state.blendDst, state.blendSrcAlpha,
                            state.blendDstAlpha);
        glBlendEquationSeparate(state.blendOp, state.blendOpAlpha);
        // The blend factor is a D3DCOLOR in ARGB order, so 0x80FF0000 becomes red 1, green 0, blue
        // 0 and alpha 128/255.
        uint32_t f = state.blendFactor;
        glBlendColor(float((f >> 16) & 0xFF) / 255.0f, float((f >> 8) & 0xFF) / 255.0f,
                     float(f & 0xFF) / 255.0f, float(f >> 24) / 255.0f);
    } else {
        glDisable(GL_BLEND);
    }
    glUseProgram(ProgramFor(state));
    for (int i = 0; i < state.stageCount; ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D,
                      state.textures[size_t(i)] ? state.textures[size_t(i)] : blackTexture);
        glBindSampler(GLuint(i), SamplerFor(state.samplers[size_t(i)]));
    }
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const int floats = VertexFloats(state.stageCount);
    // The vertex array keeps its attribute pointers, so they are set again only when the vertex
    // size changes. Diffuse and texture factor are each one float slot of four normalized bytes,
    // at float offsets 4 and 5; stage i's coordinates start at float 6 + 2i, so stage 1 starts at
    // byte 32.
    if (floats != appliedFloats) {
        const GLsizei stride = GLsizei(floats * sizeof(float));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void *>(4 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void *>(5 * sizeof(float)));
        for (int i = 0; i < kMaxStages; ++i) {
            if (i < state.stageCount) {
                glEnableVertexAttribArray(GLuint(3 + i));
                glVertexAttribPointer(GLuint(3 + i), 2, GL_FLOAT, GL_FALSE, stride,
                                      reinterpret_cast<void *>((6 + 2 * i) * sizeof(float)));
            } else {
                glDisableVertexAttribArray(GLuint(3 + i));
            }
        }
        appliedFloats = floats;
    }
    applied = true;
}

// The count is cleared before MakeCurrent, so a batch whose context cannot be made current is
// dropped rather than kept forever. glBufferData writes to the vbo that Apply left bound; any call
// that rebinds it also clears applied.
void GLRenderer::Flush() {
    if (batchVertices == 0) return;
    const int count = batchVertices;
    batchVertices = 0;
    if (!context->MakeCurrent()) return;
    if (!applied) Apply();
    // Fresh storage each time: the driver never waits for a draw still reading
    // the previous contents.
    glBufferData(GL_ARRAY_BUFFER,
                 GLsizeiptr(size_t(count) * size_t(VertexFloats(state.stageCount)) * sizeof(float)),
                 batch.data(), GL_STREAM_DRAW);
    GLenum mode = state.primitive == Primitive::Triangles ? GL_TRIANGLES
                  : state.primitive == Primitive::Lines   ? GL_LINES
                                                          : GL_POINTS;
    glDrawArrays(mode, 0, count);
    ++drawCalls;
}

// Each rectangle is a GL scissor box in x, y, width, height order, and color is ARGB. The batch is
// drawn first so that earlier draws come before the clear.
void GLRenderer::Clear(const std::vector<std::array<GLint, 4>> &rects, uint32_t color,
                       uint8_t colorMask) {
    Flush();
    if (!context->MakeCurrent()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
    // A back buffer without alpha keeps alpha at 1; clearing it to 1 keeps
    // the mask whole, which is what drivers clear fastest.
    glColorMask((colorMask & D3DCOLORWRITEENABLE_RED) != 0,
                (colorMask & D3DCOLORWRITEENABLE_GREEN) != 0,
                (colorMask & D3DCOLORWRITEENABLE_BLUE) != 0,
                !alphaInBackBuffer || (colorMask & D3DCOLORWRITEENABLE_ALPHA) != 0);
    glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                 float(color & 0xFF) / 255.0f,
                 alphaInBackBuffer ? float(color >> 24) / 255.0f : 1.0f);
    // With the scissor turned off, the glScissor box set here has no effect on the clear.
    for (const auto &r : rects) {
        // A clear of everything goes without the scissor: drivers clear whole
        // buffers far faster than rectangles of them.
        if (r[0] == 0 && r[1] == 0 && r[2] == width && r[3] == height)
            glDisable(GL_SCISSOR_TEST);
        else
            glEnable(GL_SCISSOR_TEST);
        glScissor(r[0], r[1], r[2], r[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The framebuffer, mask, scissor and clear colour were changed, so the next draw must apply
    // its state again.
    applied = false;
}

// keepBackBuffer copies the back buffer into the front one, so the back still holds this frame for
// the next one to draw over. Without it, the next back buffer holds the frame from before, and
// each call leaves the front buffer holding the frame just shown.
bool GLRenderer::Present(const RECT &src, const RECT &dst, bool keepBackBuffer) {
    Flush();
    if (!context->MakeCurrent()) return false;
    if (keepBackBuffer) {
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    } else {
        // The finished frame becomes the front buffer and the old front the
        // next back buffer: no copy of the whole frame.
        std::swap(backFbo, frontFbo);
        std::swap(backColor, frontColor);
    }
    bool ok = context->Present(frontFbo, width, height, src, dst);
    // The context's Present leaves bindings, scissor and mask changed, and a swap changes backFbo,
    // so the state must be applied again.
    applied = false;
    return ok;
}

// Returns the front buffer as 0xAARRGGBB words in top-down rows. GL returns bottom-up RGBA bytes,
// so bytes 10 20 30 FF become 0xFF102030.
bool GLRenderer::ReadFront(std::vector<uint32_t> *pixels) {
    Flush();
    if (!context->MakeCurrent()) return false;
    try {
        readBuffer.resize(size_t(width) * size_t(height) * 4);
        pixels->resize(size_t(width) * size_t(height));
    } catch (std::bad_alloc const &) {
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, readBuffer.data());
    applied = false;
    for (int row = 0; row < height; ++row) {
        const uint8_t *in = readBuffer.data() + size_t(height - 1 - row) * size_t(width) * 4;
        uint32_t *out = pixels->data() + size_t(row) * size_t(width);
        for (int i = 0; i < width; ++i, in += 4)
            out[i] =
                (uint32_t(in[3]) << 24) | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    }
    return glGetError() == GL_NO_ERROR;
}

// A single level with MAX_LEVEL 0 makes the texture complete without mipmaps; null pixels allocate
// storage with no contents. The row length is reset because UploadTexture changes it. Binding to
// unit 0 disturbs the applied state.
GLuint GLRenderer::CreateTexture(int w, int h, const void *pixels) {
    if (!context->MakeCurrent()) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    applied = false;
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

// Draws the batch only when one of its stages samples this texture, so changes to other textures
// let batching continue.
void GLRenderer::BeforeTextureChange(GLuint texture) {
    if (batchVertices == 0) return;
    for (int i = 0; i < state.stageCount; ++i)
        if (state.textures[size_t(i)] == texture) {
            Flush();
            return;
        }
}

// pitch is in bytes and GL takes the row length in texels, so a pitch of 1024 gives 256; the pitch
// must be a multiple of 4. The row length is reset afterwards so that later uploads of whole rows
// are not affected.
void GLRenderer::UploadTexture(GLuint texture, int x, int y, int w, int h, const void *pixels,
                               int pitch) {
    if (!texture || w <= 0 || h <= 0) return;
    BeforeTextureChange(texture);
    if (!context->MakeCurrent()) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    applied = false;
}

// Clearing the name from the state makes Apply bind the black texture instead of a deleted name,
// which GL may hand out again for a new texture.
void GLRenderer::DeleteTexture(GLuint texture) {
    if (!texture) return;
    BeforeTextureChange(texture);
    for (auto &t : state.textures)
        if (t == texture) {
            t = 0;
            applied = false;
        }
    if (context->MakeCurrent()) glDeleteTextures(1, &texture);
}

// cw and ch include the one-texel border on each side, and the slot's origin is set inside it. The
// search looks on every page, in order, for a freed cell of exactly this size, then a shelf that
// fits and is from ch to 1.5 ch tall (for ch 10, a 14-high shelf fits but a 16-high one does not),
// then room for a new shelf. If none is found, an emptied page entry, or else a new one, gets a
// fresh texture.
bool GLRenderer::PlaceInPage(int cw, int ch, TextureSlot *slot) {
    const int pageSize = std::min<int>(kPageSize, maxTextureSize);
    auto take = [&](int index, int x, int y) {
        Page &page = pages[size_t(index)];
        ++page.cells;
        slot->gl = page.gl;
        slot->page = index;
        slot->x = x + 1;
        slot->y = y + 1;
        return true;
    };
    int emptyPage = -1;
    for (size_t i = 0; i < pages.size(); ++i) {
        Page &page = pages[i];
        // A page whose texture is 0 has been emptied by DeleteSlot; its index stays so that slots
        // on the other pages keep their page numbers.
        if (!page.gl) {
            if (emptyPage < 0) emptyPage = int(i);
            continue;
        }
        // A freed cell of the same size first: textures come and go in kinds.
        for (size_t f = 0; f < page.free.size(); ++f)
            if (page.free[f].w == cw && page.free[f].h == ch) {
                Cell c = page.free[f];
                page.free.erase(page.free.begin() + std::ptrdiff_t(f));
                return take(int(i), c.x, c.y);
            }
        // Then a shelf of about this height, then a new shelf.
        for (Shelf &shelf : page.shelves)
            if (shelf.h >= ch && shelf.h <= ch + ch / 2 && shelf.used + cw <= pageSize) {
                shelf.used += cw;
                return take(int(i), shelf.used - cw, shelf.y);
            }
        if (page.top + ch <= pageSize) {
            try {
                page.shelves.push_back(Shelf{page.top, ch, cw});
            } catch (std::bad_alloc const &) {
                return false;
            }
            page.top += ch;
            return take(int(i), 0, page.top - ch);
        }
    }
    if (emptyPage < 0) {
        try {
            pages.emplace_back();
        } catch (std::bad_alloc const &) {
            return false;
        }
        emptyPage = int(pages.size()) - 1;
    }
    Page &page = pages[size_t(emptyPage)];
    page = Page{};
    page.gl = CreateTexture(pageSize, pageSize, nullptr);
    if (!page.gl) return false;
    try {
        page.shelves.push_back(Shelf{0, ch, cw});
    } catch (std::bad_alloc const &) {
        glDeleteTextures(1, &page.gl);
        page.gl = 0;
        return false;
    }
    page.top = ch;
    return take(emptyPage, 0, 0);
}

// Sharing needs the image to fit kMaxShared both ways and the driver to allow textures at least
// twice that size. Otherwise, or when no cell can be found, the image gets its own texture and
// page -1.
bool GLRenderer::CreateSlot(int w, int h, const void *image, bool share, TextureSlot *slot) {
    *slot = TextureSlot{};
    slot->w = w;
    slot->h = h;
    if (share && w <= kMaxShared && h <= kMaxShared && maxTextureSize >= 2 * kMaxShared &&
        context->MakeCurrent() && PlaceInPage(w + 2, h + 2, slot)) {
        UploadSlot(*slot, 0, 0, w, h, image);
        return true;
    }
    slot->gl = CreateTexture(w, h, image);
    slot->page = -1;
    return slot->gl != 0;
}

// image is the whole w x h image with rows of w texels; x, y, rw and rh name the changed part of
// it.
void GLRenderer::UploadSlot(const TextureSlot &slot, int x, int y, int rw, int rh,
                            const void *image) {
    if (!slot.gl || rw <= 0 || rh <= 0) return;
    const auto *texels = static_cast<const uint32_t *>(image);
    if (!slot.Shared()) {
        UploadTexture(slot.gl, x, y, rw, rh, texels + size_t(y) * size_t(slot.w) + size_t(x),
                      slot.w * 4);
        return;
    }
    // The changed texels and the border beside them, edges repeated outwards.
    const int x0 = x == 0 ? -1 : x, y0 = y == 0 ? -1 : y;
    const int x1 = x + rw == slot.w ? slot.w + 1 : x + rw;
    const int y1 = y + rh == slot.h ? slot.h + 1 : y + rh;
    const int cw = x1 - x0, ch = y1 - y0;
    try {
        cellScratch.resize(size_t(cw) * size_t(ch));
    } catch (std::bad_alloc const &) {
        return;
    }
    for (int j = 0; j < ch; ++j) {
        const uint32_t *in = texels + size_t(std::clamp(y0 + j, 0, slot.h - 1)) * size_t(slot.w);
        uint32_t *out = cellScratch.data() + size_t(j) * size_t(cw);
        for (int i = 0; i < cw; ++i)
            out[i] = in[std::clamp(x0 + i, 0, slot.w - 1)];
    }
    UploadTexture(slot.gl, slot.x + x0, slot.y + y0, cw, ch, cellScratch.data(), cw * 4);
}

// The freed cell goes back with its border size, ready for an exact-size reuse. When a page's last
// cell goes, its texture is deleted and the entry reset, so PlaceInPage can reuse it.
void GLRenderer::DeleteSlot(TextureSlot *slot) {
    if (!slot->gl) return;
    if (!slot->Shared()) {
        DeleteTexture(slot->gl);
    } else if (size_t(slot->page) < pages.size()) {
        Page &page = pages[size_t(slot->page)];
        try {
            page.free.push_back(Cell{slot->x - 1, slot->y - 1, slot->w + 2, slot->h + 2});
        } catch (std::bad_alloc const &) {
            // The cell stays unused until the page empties.
        }
        if (--page.cells == 0) {
            DeleteTexture(page.gl);
            page = Page{};
        }
    }
    *slot = TextureSlot{};
}

// The new texture is made from the whole image before the cell is freed, so on failure the slot
// stays as it was. The old cell is freed through a copy because DeleteSlot clears the slot it is
// given.
bool GLRenderer::Unshare(TextureSlot *slot, const void *image) {
    if (!slot->Shared()) return true;
    GLuint own = CreateTexture(slot->w, slot->h, image);
    if (!own) return false;
    TextureSlot old = *slot;
    DeleteSlot(&old);
    slot->gl = own;
    slot->page = -1;
    slot->x = slot->y = 0;
    return true;
}

} // namespace dg2d::d3d9
