// Text areas: random strings through Set, SetText, AppendText and the escape
// editing operations, then laid out and drawn through fonts that record what
// they draw, on the screen and in a viewport, for every layout type.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzEngine.h"
#include "text/DGTextArea.h"

namespace {

// Bytes taken from the front of the input, zero once it runs out.
struct Reader {
    uint8_t const *p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    double Small() { return static_cast<int8_t>(Byte()) / 4.0; }
};

MemoryFont *MakeFont(FuzzEngine &engine, int id, int cellWidth, int cellHeight) {
    // A fixed grid of printable characters, every cell opaque.
    const int w = 32 * cellWidth, h = 3 * cellHeight;
    static std::vector<uint32_t> pixels;
    pixels.assign(static_cast<size_t>(w) * h, 0xFF000000u);
    auto *f = new MemoryFont(&engine);
    f->Set(&engine, id, DGFontTypePrintable, DGFontStyleFixed, cellWidth, cellHeight, 0, false);
    if (f->Build(reinterpret_cast<unsigned char *>(pixels.data()), w * 4, w, h, nullptr).IsError())
        abort();
    engine.AddFont(f);
    return f;
}

// What a line shows: its text without escape sequences.
std::string Visible(char const *line) {
    std::string out;
    for (char const *s = line; s && *s;) {
        if (*s != '^') {
            out += *s++;
            continue;
        }
        char const *close = std::strchr(s + 1, '^');
        if (!close) break;
        s = close + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    if (size > 4096) return 0; // layout is linear; longer texts only slow the run
    Reader in{data, size};
    const uint8_t mode = in.Byte();
    const uint8_t layout = in.Byte();
    const uint8_t columns = in.Byte();
    const double kerning = in.Small(), leading = in.Small();
    const uint8_t op = in.Byte();
    const double x = in.Small() * 8, y = in.Small() * 8;
    std::string text(reinterpret_cast<char const *>(in.p), in.n);
    std::string a = text, b;
    if (size_t cut = text.find('\x01'); cut != std::string::npos) {
        a = text.substr(0, cut);
        b = text.substr(cut + 1);
    }

    // One engine for the run: fonts and the viewport stay, text areas go.
    static FuzzEngine &engine = *[] {
        auto *e = new FuzzEngine();
        MakeFont(*e, 0, 6, 10);
        MakeFont(*e, 1, 3, 14);
        if (e->CreateViewPort(1, tagRECT{10, 20, 209, 119}, 320, 200).IsError()) abort();
        return e;
    }();

    DGTextArea *t = nullptr;
    const unsigned viewport = mode & 1 ? 1u : DGBindOnTop;
    const int fontID = mode & 2 ? 0 : (mode & 4 ? 1 : -1);
    DGError e =
        engine.CreateTextArea(&t, static_cast<DGTextAreaType>(layout % 4),
                              static_cast<DGTextAreaAlign>((layout >> 2) % 5),
                              static_cast<DGTextAreaAlign>((layout >> 5) % 5), fontID, viewport,
                              DGBindOnTop, 0, x, y, mode & 8 ? a.data() : nullptr, 0, 255, 0, 0,
                              mode & 16 ? 50 : 0, 40, kerning, leading, 0xFFFFFF);
    FUZZ_CHECK(!e.IsError());
    t->SetNumColumns(columns % 5);
    for (int c = 0; c < t->GetNumColumns(); c++)
        t->SetColumn(c, static_cast<DGTextAreaAlign>((columns >> 3) % 5), c * 17.0 + kerning);

    // Text operations on small line numbers.
    const int line = op & 3;
    switch ((op >> 2) & 7) {
    case 0:
        t->SetText(line, "%s", b.c_str());
        break;
    case 1:
        t->SetText(line, "%s", b.c_str());
        t->AppendText(line, "%s", a.c_str());
        break;
    case 2:
        t->InsertEscapeSequence(line, static_cast<int>(op >> 5) - 1, b.data());
        break;
    case 3:
        t->ClearEscapeSequence(0, line, static_cast<char>(b.empty() ? 0 : b[0]));
        break;
    case 4:
        t->DeleteText(line, line + (op >> 5));
        break;
    case 5:
        t->SetText(line, "%s", b.c_str());
        t->ClearAllEscapeSequences();
        break;
    default:
        t->SetText(line + 2, "%s", b.c_str());
        break;
    }

    // Every visible character of every line is drawn once, in order, when
    // each line starts in a font; nothing is drawn for other layout types.
    std::string want;
    for (int i = 0; i < t->GetNumTextLines(); i++)
        want += Visible(t->GetText(i));
    MemoryFont::drawn.clear();
    engine.Interpolate(0.5f);
    engine.DrawFrame();
    const bool laidOut = layout % 4 != 3;
    if (fontID >= 0 && laidOut) FUZZ_CHECK(MemoryFont::drawn == want);
    if (!laidOut) FUZZ_CHECK(MemoryFont::drawn.empty());
    FUZZ_CHECK(MemoryFont::drawn.size() <= want.size());
    // Rows cover the lines by the layout's rule.
    const int lines = t->GetNumTextLines(), k = layout % 4 == 1 ? 2 : t->GetNumColumns();
    if (layout % 4 == 0) FUZZ_CHECK(t->GetNumRows() == lines);
    if (laidOut && layout % 4 != 0) FUZZ_CHECK(t->GetNumRows() == (lines + k - 1) / k);
    FUZZ_CHECK(engine.DeleteTextArea(t));
    FUZZ_CHECK(engine.GetTextAreas()->GetCount() == 0);
    return 0;
}
