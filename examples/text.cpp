// Text in a bitmap font: a font of the ten digits made here (3 x 5 dots drawn
// at twice their size, with a shadow image), a translucent panel cut from a
// host image, and two text areas on it, one centred with colour markup and
// one right-aligned. Saves the frame as text.png.
#include <dg2d.h>

#include <cstdio>
#include <vector>

static bool Failed(DGError const &e, const char *what) {
    if (e.IsError()) std::fprintf(stderr, "%s: %s\n", what, e.GetErrorMessage());
    return e.IsError();
}

// Rows of three dots for each digit, the top bit the leftmost dot.
static const unsigned char Dots[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

static bool Ink(int x, int y) { // in the 80 x 12 font image: ten cells of 8 x 12
    int digit = x / 8, dx = (x % 8) / 2, dy = y / 2;
    return dx < 3 && dy < 5 && (Dots[digit][dy] >> (2 - dx)) & 1;
}

// The glyphs in white (the text's colour replaces it; black is transparent),
// and their shadow one pixel down and right in dark blue, never over the ink.
static bool WriteFont(const char *glyphs, const char *shadow) {
    std::vector<uint32_t> g(80 * 12), s(80 * 12);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 80; x++) {
            g[y * 80 + x] = Ink(x, y) ? 0xFFFFFF : 0;
            s[y * 80 + x] = !Ink(x, y) && x % 8 && y && Ink(x - 1, y - 1) ? 0x101040 : 0;
        }
    return !Failed(DGWritePng(glyphs, g.data(), 80, 12, 80 * 4), "write font") &&
           !Failed(DGWritePng(shadow, s.data(), 80, 12, 80 * 4), "write shadow");
}

static int Run(HWND window) {
    DGDirectDrawInit ddInit;
    ddInit.mainWindow = window;
    DGraphicsEngineDirectDraw engine(ddInit);
    DGraphicsEngineInit init;
    init.horizResolution = 160;
    init.vertResolution = 120;
    init.colorDepth = 32;
    init.backBufferColor = 0x306090;
    char glyphs[] = "text-font.png", shadow[] = "text-shadow.png", panel[] = "text-panel.png";
    std::vector<uint32_t> white(120 * 60, 0xFFFFFF);
    if (!WriteFont(glyphs, shadow) ||
        Failed(DGWritePng(panel, white.data(), 120, 60, 120 * 4), "write panel") ||
        Failed(engine.Initialize(&init), "initialize"))
        return 1;

    // The font: cells of 8 x 12 in one row, the digits' character set.
    DGFont *font = nullptr;
    if (Failed(engine.LoadFont(&font, glyphs, shadow, 8, 12, DGFontTypeDigits, DGFontStyleFixed, 0),
               "load font"))
        return 1;
    // A panel: user surface 1 holds the white image; the overlay shows it
    // tinted dark and at half opacity, on top of everything drawn.
    DGOverlay *box = nullptr;
    if (Failed(engine.LoadBitmapToSurface(panel, 1, 0, 0, 0xFFFFFFFF), "panel image") ||
        Failed(engine.CreateOverlay(&box, DGBindOnTop, DGBindOnTop, 0, 1, 0, 0, 120, 60, 1),
               "overlay"))
        return 1;
    box->SetLocation(20, 30);
    box->SetColor(0x102030);
    box->SetAlpha(128);
    // Two lines centred on x = 80, the second one partly yellow (^C<RRGGBB>^
    // changes the colour from there on); a lower z-order draws over the panel.
    char lines[] = "2026\n^CFFD040^12^CFFFFFF^ 34";
    DGTextArea *title = nullptr, *count = nullptr;
    if (Failed(engine.CreateTextArea(&title, DGTextAreaTypeLines, DGTextAlignCenter, DGTextAlignTop,
                                     font->GetID(), DGBindOnTop, DGBindOnTop, 0, 80, 38, lines, 0,
                                     255, 0, 0, 0, 0, 2, 4, 0xFFFFFF),
               "text area"))
        return 1;
    // A right-aligned number ending at x = 136, in green.
    char score[] = "0";
    if (Failed(engine.CreateTextArea(&count, DGTextAreaTypeLines, DGTextAlignRight, DGTextAlignTop,
                                     font->GetID(), DGBindOnTop, DGBindOnTop, 0, 136, 72, score, 0,
                                     255, 0, 0, 0, 0, 2, 0, 0x60FF60),
               "text area"))
        return 1;
    count->SetText(0, "%d", 9750);

    engine.SetTime(20);
    engine.UpdateFrame();
    engine.Interpolate(1.0f);
    if (Failed(engine.DrawFrame(), "draw frame") || Failed(engine.SaveFrame("text.png"), "save"))
        return 1;
    std::printf("text drawn; the frame is in text.png\n");
    return 0;
}

int main() {
    HWND window = DGCreateWindow("dg2d text", 160, 120);
    if (!window) return std::fprintf(stderr, "no window\n"), 1;
    int status = Run(window);
    DGDestroyWindow(window);
    return status;
}
