/*
 * Stores a text area's lines as owned strings, then lays them out and draws them with bitmap
 * fonts. A line may hold escape sequences, ^ followed by a command letter, an argument and a
 * closing ^, which change font, colour, alpha, kerning or leading from that point onward.
 * ParseSegment applies these sequences and cuts out the text between them. Draw resets the style
 * to the defaults and builds rows by type: one line per row, two lines per row, or lines placed by
 * the column table. It then aligns the whole block about the interpolated location and draws each
 * segment character by character.
 */
#include "text/DGTextArea.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/DGViewPort.h"
#include "core/DGraphicsEngine.h"
#include "text/DGFont.h"

DGTextAreaState DGTextArea::CurState;

namespace {

// Longest escape argument kept; further characters are dropped.
constexpr int MaxEscapeArgument = 20;

// Each stored line is either a new[] char array or null.
void DeleteString(void **p) {
    delete[] static_cast<char *>(*p);
    *p = nullptr;
}

// Registers DeleteString as the vector's deleter for the strings it stores.
DTVectorP<char *> *NewLineVector() {
    auto *v = new (std::nothrow) DTVectorP<char *>(10, 1);
    if (v) v->SetDeleter(DTDeleterFunc(&DeleteString));
    return v;
}

// Copies exactly n characters and adds the terminator, so text need not end at n.
char *CopyRange(char const *text, size_t n) {
    char *s = new (std::nothrow) char[n + 1];
    if (!s) return nullptr;
    std::memcpy(s, text, n);
    s[n] = '\0';
    return s;
}

// vsnprintf into a buffer of the right size; null for an empty result or
// when there is no memory.
char *FormatText(char const *format, va_list args) {
    // The length is measured on a copy, because a va_list consumed by one vsnprintf call cannot be
    // reused for the second. A negative result from a format error is treated like an empty one.
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) return nullptr;
    char *s = new (std::nothrow) char[static_cast<size_t>(n) + 1];
    if (!s) return nullptr;
    std::vsnprintf(s, static_cast<size_t>(n) + 1, format, args);
    return s;
}

// atoi, saturating instead of overflowing.
int ParseInt(char const *s) {
    // strtol saturates at the long range, and the clamp then narrows to int; on a 64-bit long,
    // "99999999999" gives INT_MAX.
    const long v = std::strtol(s, nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // A non-hex character counts as 0, so "^C12ZZ56^" yields 0x120056.
    return 0;
}

// The text without its escape sequences (all, or only those of one command).
// An unterminated sequence at the end counts as one.
char *StripEscapes(char const *s, char command) {
    // The output is never longer than the input, so n + 1 bytes always suffice. "ab^C00FF00^cd^F2"
    // becomes "abcd" with command 0, and "ab^C00FF00^cd" with command 'F', since the unterminated
    // "^F2" counts as a sequence.
    const size_t n = std::strlen(s);
    char *out = new (std::nothrow) char[n + 1];
    if (!out) return nullptr;
    size_t o = 0, i = 0;
    while (i < n) {
        if (s[i] != '^') {
            out[o++] = s[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < n && s[j] != '^')
            j++;
        const size_t end = j < n ? j + 1 : n;
        if (command != 0 && s[i + 1] != command) {
            std::memcpy(out + o, s + i, end - i);
            o += end - i;
        }
        i = end;
    }
    out[o] = '\0';
    return out;
}

} // namespace

// Only the location is interpolated; colour and alpha come from escapes and defaults.
void DGTextAreaState::InterpolateState(DGStateBase *from, DGStateBase *to, float t) {
    DGPointReal a = static_cast<DGTextAreaState *>(from)->location;
    DGPointReal b = static_cast<DGTextAreaState *>(to)->location;
    location = DGPointReal(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
}

DGTextArea::DGTextArea(DGraphicsEngine *e, int id)
    : DGBaseObject(e, DGObjectTypeTextArea, id), type(DGTextAreaTypeLines),
      horzAlign(DGTextAlignLeft), vertAlign(DGTextAlignLeft), defaultFont(nullptr),
      defaultKerning(0.0), defaultLeading(0.0), defaultColor(0), defaultAlpha(0), columns(nullptr),
      clipRect(), useIntegerCoordinates(false), lines(nullptr), previous(),
      previousValid(false), fontEscape{}, colorEscape{}, alphaEscape{}, curFont(nullptr),
      curKerning(0.0), curLeading(0.0), curColor(0), curAlpha(0) {
    // The two-column table is built only when there is an engine; otherwise columns stays null and
    // GetNumColumns returns 0.
    if (e) SetNumColumns(2);
}

DGTextArea::~DGTextArea() {
    delete columns;
    delete lines;
}

DGError DGTextArea::Set(DGTextAreaType t, DGTextAreaAlign horz, DGTextAreaAlign vert,
                        int defaultFontID, unsigned int viewPortID, unsigned int levelID,
                        unsigned int layerID, double x, double y, char *text, int z,
                        unsigned char alpha, double clipX, double clipY, double clipWidth,
                        double clipHeight, double kerning, double leading, unsigned int color) {
    type = t;
    horzAlign = horz;
    vertAlign = vert;
    location = DGPointReal(x, y);
    zOrder = z;
    defaultAlpha = alpha;
    // Stored as corners, right = clipX + clipWidth. The fields are assigned even when the size
    // check below fails.
    clipRect = DRect(clipX, clipY, clipX + clipWidth, clipY + clipHeight);
    defaultKerning = kerning;
    defaultLeading = leading;
    defaultColor = color & 0xFFFFFF;
    defaultFont = engine ? engine->GetFont(defaultFontID) : nullptr;
    if (clipWidth < 0 || clipHeight < 0)
        return DGError("Invalid Text Area Dimensions\nWidth: %g  Height: %g", clipWidth,
                       clipHeight);
    // A negative ID is never reported as a missing font.
    if (defaultFontID >= 0 && !defaultFont)
        return DGError("Failed to Find Default Font\nFont ID: %i", defaultFontID);
    DGError e = BindToEngine(viewPortID, levelID, layerID);
    if (e.IsError()) return e;
    // The old lines are replaced only after binding succeeds, so a Set that fails earlier keeps
    // them.
    delete lines;
    lines = NewLineVector();
    if (!lines) return DGError(DGErrorOutOfMemory);
    // The host's text is taken literally, never as a format.
    if (text) StoreLines(0, text);
    return DGError();
}

// ---- Lines ----

bool DGTextArea::StoreLine(int line, char *text) {
    // Takes ownership of text: it replaces an existing line or is appended at exactly the end.
    // Otherwise it is freed and false is returned.
    if (line < lines->GetCount()) return lines->Replace(line, text);
    if (line == lines->GetCount() && lines->Add(text) != lines->GetNullItem()) return true;
    delete[] text;
    return false;
}

void DGTextArea::StoreLines(int line, char const *text) {
    // Empty text is stored as a null line.
    if (!*text) {
        StoreLine(line, nullptr);
        return;
    }
    char const *p = text;
    for (int k = 0; line <= INT_MAX - k; k++) {
        char const *nl = std::strchr(p, '\n');
        const size_t n = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        char *piece = nullptr;
        if (n > 0 && !(piece = CopyRange(p, n))) return;
        if (!StoreLine(line + k, piece)) return;
        if (!nl || nl[1] == '\0') return;
        p = nl + 1;
    }
}

void DGTextArea::SetText(int line, char const *format, ...) {
    if (!lines || line < 0) return;
    // Pads with null lines so the target is at most one past the end, which StoreLine can append.
    while (lines->GetCount() < line)
        if (lines->Add(nullptr) == lines->GetNullItem()) return;
    char *text = nullptr;
    if (format) {
        va_list args;
        va_start(args, format);
        text = FormatText(format, args);
        va_end(args);
    }
    // A null format, an empty result or a failed format stores an empty line.
    if (!text) {
        StoreLine(line, nullptr);
        return;
    }
    // Formatted text with newlines overwrites the lines that follow.
    StoreLines(line, text);
    delete[] text;
}

void DGTextArea::AppendText(int line, char const *format, ...) {
    if (!lines || !format || line < 0 || line >= lines->GetCount()) return;
    va_list args;
    va_start(args, format);
    std::unique_ptr<char[]> tail(FormatText(format, args));
    va_end(args);
    if (!tail) return;
    // A null line counts as empty. The appended text is not split on newlines, so it stays in one
    // line.
    char const *old = (*lines)[line] ? (*lines)[line] : "";
    const size_t a = std::strlen(old), b = std::strlen(tail.get());
    char *joined = new (std::nothrow) char[a + b + 1];
    if (!joined) return;
    std::memcpy(joined, old, a);
    std::memcpy(joined + a, tail.get(), b + 1);
    lines->Replace(line, joined);
}

bool DGTextArea::DeleteText(int first, int last) {
    if (!lines) return false;
    // A last index below first deletes only the first line.
    if (last < first) last = first;
    if (first < 0 || last >= lines->GetCount()) return false;
    return lines->RemoveRange(first, last);
}

void DGTextArea::ClearText() {
    if (lines) lines->Clear();
}

int DGTextArea::GetNumTextLines() {
    return lines ? lines->GetCount() : 0;
}

char *DGTextArea::GetText(int line) {
    if (!lines || line < 0 || line >= lines->GetCount()) return nullptr;
    return (*lines)[line];
}

int DGTextArea::GetNumRows() {
    const int n = GetNumTextLines();
    if (n == 0) return 0;
    switch (type) {
    case DGTextAreaTypeLines:
        return n;
    case DGTextAreaTypePairs:
        // Two lines per row, so 5 lines make 3 rows.
        return n / 2 + n % 2;
    case DGTextAreaTypeColumns: {
        const int k = std::max(GetNumColumns(), 1);
        // Rounds up: 7 lines in 3 columns make 3 rows.
        return n / k + (n % k != 0);
    }
    }
    return 0;
}

bool DGTextArea::InsertEscapeSequence(int line, int position, char *sequence) {
    if (!lines || !sequence || line < 0 || line >= lines->GetCount()) return false;
    char *old = (*lines)[line];
    const size_t s = std::strlen(sequence);
    // On an empty line the sequence becomes the whole line.
    if (!old) {
        char *copy = nullptr;
        if (s > 0 && !(copy = CopyRange(sequence, s))) return false;
        return lines->Replace(line, copy);
    }
    if (s == 0) return false;
    const size_t n = std::strlen(old);
    // An out-of-range position appends. Inserting "^A9^" at 2 into "hello" gives "he^A9^llo".
    const size_t at = position < 0 || static_cast<size_t>(position) > n ? n : position;
    char *joined = new (std::nothrow) char[n + s + 1];
    if (!joined) return false;
    std::memcpy(joined, old, at);
    std::memcpy(joined + at, sequence, s);
    std::memcpy(joined + at + s, old + at, n - at + 1);
    return lines->Replace(line, joined);
}

bool DGTextArea::ClearEscapeSequence(int first, int last, char command) {
    if (!lines || first < 0) return false;
    if (last < first) last = first;
    if (last >= lines->GetCount()) return false;
    // If a strip fails partway, the lines before it stay changed.
    for (int i = first; i <= last; i++) {
        char *old = (*lines)[i];
        if (!old) continue;
        char *stripped = StripEscapes(old, command);
        if (!stripped) return false;
        // A line left with nothing is an empty line.
        if (!*stripped) {
            delete[] stripped;
            stripped = nullptr;
        }
        lines->Replace(i, stripped);
    }
    return true;
}

void DGTextArea::ClearAllEscapeSequences() {
    // Command 0 removes every sequence from every line.
    ClearEscapeSequence(0, GetNumTextLines() - 1, 0);
}

char *DGTextArea::FontToEscapeSequence(int fontID) {
    // Each call writes into a member buffer, so the next call overwrites the returned text; fontID
    // 3 gives "^F3^".
    std::snprintf(fontEscape, sizeof fontEscape, "^F%i^", fontID < 0 ? 0 : fontID);
    return fontEscape;
}

char *DGTextArea::ColorToEscapeSequence(unsigned int color) {
    // Always six upper-case hex digits, so 0xFF8000 gives "^CFF8000^", which passes ApplyEscape's
    // length check.
    std::snprintf(colorEscape, sizeof colorEscape, "^C%.6X^", color & 0xFFFFFF);
    return colorEscape;
}

char *DGTextArea::AlphaToEscapeSequence(unsigned char alpha) {
    std::snprintf(alphaEscape, sizeof alphaEscape, "^A%i^", alpha);
    return alphaEscape;
}

// ---- Columns ----

void DGTextArea::SetNumColumns(int n) {
    // The table is created once and reused. Each call rebuilds it with left-aligned columns at
    // position 0, and n below 1 gives one column.
    if (!columns) columns = new (std::nothrow) DTVectorP<DGTextAreaColumn *>(4, 1);
    if (!columns) return;
    columns->Clear();
    for (int i = 0; i < std::max(n, 1); i++) {
        auto *c = new (std::nothrow) DGTextAreaColumn(DGTextAlignLeft, 0.0);
        if (!c) return;
        if (columns->Add(c) == columns->GetNullItem()) {
            delete c;
            return;
        }
    }
}

void DGTextArea::SetColumn(int column, DGTextAreaAlign align, double position) {
    if (!columns) return;
    if (column < 0) {
        // A negative column index spaces all columns evenly: position 100 gives 0, 100, 200 and so
        // on.
        for (int i = 0; i < columns->GetCount(); i++) {
            (*columns)[i]->align = align;
            (*columns)[i]->position = i * position;
        }
    } else if (column < columns->GetCount()) {
        (*columns)[column]->align = align;
        (*columns)[column]->position = position;
    }
}

int DGTextArea::GetNumColumns() const {
    return columns ? columns->GetCount() : 0;
}

// ---- Interpolation ----

void DGTextArea::Update() {
    if (visible) {
        // Only the location is saved, since it is the only interpolated field.
        previous.location = location;
        previousValid = true;
    } else {
        previousValid = false;
    }
}

void DGTextArea::InvalidateState() {
    previousValid = false;
}

// ---- Escape sequences and layout ----

void DGTextArea::ApplyEscape(char command, char const *arg, int length) {
    // An alpha outside 0..255, a colour without exactly six characters, or an unknown font ID
    // leaves the current value as it is. Unknown commands are ignored.
    switch (command) {
    case 'A': {
        const int v = ParseInt(arg);
        if (v >= 0 && v <= 255) curAlpha = static_cast<unsigned char>(v);
        break;
    }
    case 'C':
        if (length == 6) {
            unsigned int c = 0;
            for (int i = 0; i < 6; i++)
                c = c << 4 | static_cast<unsigned int>(HexDigit(arg[i]));
            curColor = c;
        }
        break;
    case 'F':
        if (engine)
            if (DGFont *f = engine->GetFont(ParseInt(arg))) curFont = f;
        break;
    case 'K':
    case 'L': {
        // An infinite or NaN spacing would carry into every position after it.
        const double v = std::strtod(arg, nullptr);
        if (!std::isfinite(v)) break;
        (command == 'K' ? curKerning : curLeading) = v;
        break;
    }
    default:
        break;
    }
}

char *DGTextArea::ParseSegment(char **cursor) {
    if (!cursor || !*cursor) return nullptr;
    char *p = *cursor;
    // Applies every sequence at the cursor, then returns a copy of the text up to the next '^' or
    // the end. For "ab^C00FF00^cd", it returns "ab", then on the next call applies the colour and
    // returns "cd".
    while (*p == '^') {
        char *q = p + 1;
        if (*q == '^') { // an empty sequence
            p = q + 1;
            continue;
        }
        if (*q == '\0') break;
        const char command = *q++;
        char arg[MaxEscapeArgument + 1];
        int n = 0;
        while (*q && *q != '^') {
            // Argument characters past the limit are still consumed, so the sequence still ends at
            // its closing '^'.
            if (n < MaxEscapeArgument) arg[n++] = *q;
            q++;
        }
        // An unterminated sequence ends the line without taking effect.
        if (*q == '\0') {
            p = q;
            break;
        }
        arg[n] = '\0';
        ApplyEscape(command, arg, n);
        p = q + 1;
    }
    // Nothing is left to draw on this line; nulling the cursor makes the next call return null at
    // once.
    if (*p == '\0' || *p == '^') {
        *cursor = nullptr;
        return nullptr;
    }
    char *end = std::strchr(p, '^');
    if (!end) end = p + std::strlen(p);
    char *segment = CopyRange(p, static_cast<size_t>(end - p));
    *cursor = segment ? end : nullptr;
    return segment;
}

// Uses the current font and kerning, so it must run after the segment's escapes have been applied.
// Three 8-pixel characters with kerning 1 give 8 + 1 + 8 + 1 + 8 = 26, because the trailing
// kerning is removed.
double DGTextArea::ComputePixelWidth(char *text, int maxChars) {
    if (!text || !curFont) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < maxChars && text[i]; i++)
        sum += curFont->GetCharWidthA(text[i]) + curKerning;
    if (sum != 0.0) sum -= curKerning;
    return sum;
}

DRect DGTextArea::DrawClipRect() {
    // A clip rectangle with zero width or zero height means clip to the viewport instead.
    if (clipRect.Width() != 0.0 && clipRect.Height() != 0.0) return clipRect;
    if (!engine) return DRect();
    if (DGViewPort *v = engine->GetCurrentViewPort()) return DRect(v->GetRect());
    // Objects bound to the screen are drawn outside every viewport: they clip
    // to the whole screen (edges inclusive, as viewport rectangles are).
    return DRect(0.0, 0.0, engine->GetHorizResolution() - 1.0, engine->GetVertResolution() - 1.0);
}

namespace {

// A run of text together with the style that was in effect when it was parsed; x is its offset
// from the start of its row.
struct Segment {
    std::unique_ptr<char[]> text;
    double x;
    DGFont *font;
    double kerning;
    unsigned int color;
    unsigned char alpha;
};

// y is the offset from the top of the block; height is the tallest segment font plus any leading.
struct Row {
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    std::vector<Segment> segments;
};

} // namespace

bool DGTextArea::Draw() {
    if (!previousValid && visible) {
        previous.location = location;
        previousValid = true;
    }
    // An area with no lines draws nothing, but only after the first-frame state has been set up.
    if (!lines || lines->GetCount() == 0) return false;
    CurState.InterpolateState(&previous, static_cast<DGTextAreaState *>(this),
                              engine ? engine->GetInterpolationAmount() : 0.0f);
    const DGPointReal at = CurState.location;
    const DRect clip = DrawClipRect();

    // The style resets every frame, so escapes carry from one line to the next within a frame but
    // never from one frame into the next.
    curFont = defaultFont;
    curKerning = defaultKerning;
    curLeading = defaultLeading;
    curColor = defaultColor;
    curAlpha = defaultAlpha;

    // The vectors and strings here may throw on allocation, which ends the draw.
    try {
        std::vector<Row> rows;
        const int count = lines->GetCount();
        double y = 0.0;
        // Records the segments of line i in row from x on, advancing x.
        auto layoutLine = [&](int i, Row &row, double &x) {
            char *cursor = (*lines)[i];
            bool first = true;
            while (char *s = ParseSegment(&cursor)) {
                std::unique_ptr<char[]> text(s);
                // Kerning is added between segments, matching ComputePixelWidth, which leaves out
                // the trailing kerning.
                if (!first) x += curKerning;
                first = false;
                const double w = ComputePixelWidth(s, INT_MAX);
                row.segments.push_back(
                    Segment{std::move(text), x, curFont, curKerning, curColor, curAlpha});
                x += w;
                if (curFont) row.height = std::max(row.height, double(curFont->GetFontHeight()));
            }
        };

        double minStart = DBL_MAX;
        if (type == DGTextAreaTypeLines) {
            for (int i = 0; i < count; i++) {
                Row &row = rows.emplace_back();
                row.y = y;
                double x = 0.0;
                layoutLine(i, row, x);
                // Leading goes after every row but the last, using the leading in effect when the
                // row ends.
                if (i != count - 1) row.height += curLeading;
                row.width = x;
                y += row.height;
            }
        } else if (type == DGTextAreaTypePairs || type == DGTextAreaTypeColumns) {
            const bool byColumns = type == DGTextAreaTypeColumns;
            // Pairs puts two lines per row, the second after the first plus kerning. Columns
            // places each line by its column's position and alignment.
            const int k = byColumns ? std::max(GetNumColumns(), 1) : 2;
            double x = 0.0, firstStart = 0.0, rowRight = 0.0;
            for (int i = 0; i < count; i++) {
                const int c = i % k;
                if (c == 0) {
                    rows.emplace_back().y = y;
                    x = 0.0;
                }
                Row &row = rows.back();
                const size_t firstSegment = row.segments.size();
                layoutLine(i, row, x);
                const bool last = i == count - 1;
                const bool endsRow = c == k - 1 || last;
                if (byColumns) {
                    // In column mode x restarts at 0 for every line, so here it holds this line's
                    // own width.
                    const double w = x;
                    double start = 0.0;
                    if (c < GetNumColumns()) {
                        DGTextAreaColumn const *col = (*columns)[c];
                        start = col->position;
                        // For a right-aligned column the position is the line's right edge, and
                        // for a centred column its middle. Position 200 with width 50
                        // right-aligned gives start 150.
                        if (col->align == DGTextAlignRight)
                            start -= w;
                        else if (col->align == DGTextAlignCenter)
                            start -= w / 2;
                    }
                    for (size_t s = firstSegment; s < row.segments.size(); s++)
                        row.segments[s].x += start;
                    if (c == 0) firstStart = start;
                    if (endsRow) rowRight = start + w;
                    x = 0.0;
                }
                if (endsRow) {
                    if (!last) row.height += curLeading;
                    y += row.height;
                    // For columns, the row spans from the first column's start to the end of the
                    // last line; for pairs, the width is the x reached.
                    row.width = byColumns ? rowRight - firstStart : x;
                    if (byColumns) minStart = std::min(minStart, firstStart);
                }
                if (!byColumns) x += curKerning;
            }
        }

        double blockWidth = 0.0, blockHeight = 0.0;
        for (size_t r = 0; r < rows.size(); r++) {
            // The block is as wide as its widest row and as tall as all rows together.
            blockWidth = r == 0 ? rows[r].width : std::max(blockWidth, rows[r].width);
            blockHeight += rows[r].height;
        }
        double left = at.x, top = at.y;
        // A centred block of width 120 at x 300 gets left = 240.
        if (horzAlign == DGTextAlignRight)
            left -= blockWidth;
        else if (horzAlign == DGTextAlignCenter)
            left -= blockWidth / 2;
        if (vertAlign == DGTextAlignBottom)
            top -= blockHeight;
        else if (vertAlign == DGTextAlignCenter)
            top -= blockHeight / 2;
        const DGPointReal p = ConvertCoords(DRect(left, top, left + blockWidth, top + blockHeight));

        for (Row const &row : rows) {
            double start = p.x;
            // Column starts are already relative to the row; subtracting minStart puts the
            // leftmost start on the block's left edge. In the other types each row is aligned
            // inside the block.
            if (type == DGTextAreaTypeColumns)
                start = p.x - minStart;
            else if (horzAlign == DGTextAlignRight)
                start = p.x + blockWidth - row.width;
            else if (horzAlign == DGTextAlignCenter)
                start = p.x + blockWidth / 2 - row.width / 2;
            const double rowY = p.y + row.y;
            for (Segment const &s : row.segments) {
                // A segment without a font was laid out with width 0 and is skipped.
                if (!s.font) continue;
                // Fonts are shared objects, so the style is set again for every segment before
                // drawing.
                s.font->SetColor(s.color);
                s.font->SetAlpha(s.alpha);
                s.font->SetClipRect(clip);
                s.font->SetUseIntegerCoordinates(useIntegerCoordinates);
                double x = start + s.x;
                for (char const *ch = s.text.get(); *ch; ch++) {
                    // DrawChar advances x, and the segment's own kerning is added after each
                    // character.
                    s.font->DrawChar(*ch, &x, rowY);
                    x += s.kerning;
                }
            }
        }
    } catch (std::bad_alloc const &) {
        return false;
    }
    return true;
}
