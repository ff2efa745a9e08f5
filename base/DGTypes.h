// Geometry values and the colour mixer shared by every part of the engine.
#pragma once

#include "base/DGExport.h"
#include "platform/win32/Win32Types.h"

// A point of two floats: layer offsets and scroll speeds.
class DG_API DPoint {
public:
    float x, y;
    DPoint() : x(0), y(0) {}
    DPoint(float px, float py) : x(px), y(py) {}
    DPoint(DPoint const &p) = default;
    DPoint &operator=(DPoint const &p) = default;
    bool operator==(DPoint const &p) const { return x == p.x && y == p.y; }
    // Adds in place and returns the left operand, which changes.
    DPoint &operator+(DPoint const &p) {
        x += p.x;
        y += p.y;
        return *this;
    }
    DPoint &operator-(DPoint const &p) {
        x -= p.x;
        y -= p.y;
        return *this;
    }
};

// A point of two ints.
class DG_API DGPointInt {
public:
    int x, y;
    DGPointInt() : x(0), y(0) {}
    DGPointInt(int px, int py) : x(px), y(py) {}
    DGPointInt(DGPointInt const &) = default;
    DGPointInt &operator=(DGPointInt const &) = default;
};

// A point of two doubles: cameras and layer pixels.
class DG_API DGPointReal {
public:
    double x, y;
    DGPointReal() : x(0.0), y(0.0) {}
    DGPointReal(double px, double py) : x(px), y(py) {}
    DGPointReal(DGPointInt const &p) : x(p.x), y(p.y) {}
    DGPointReal(DGPointReal const &) = default;
    DGPointReal &operator=(DGPointReal const &) = default;
    DGPointReal &operator=(DGPointInt const &p) {
        x = p.x;
        y = p.y;
        return *this;
    }
    DGPointReal operator+(DGPointReal const &p) const { return DGPointReal(x + p.x, y + p.y); }
    DGPointReal operator-(DGPointReal const &p) const { return DGPointReal(x - p.x, y - p.y); }
    DGPointReal operator*(double const &s) const { return DGPointReal(x * s, y * s); }
    // Truncation toward zero, as the C conversion does.
    operator tagPOINT() const { return tagPOINT{static_cast<LONG>(x), static_cast<LONG>(y)}; }
    operator DGPointInt() const { return DGPointInt(static_cast<int>(x), static_cast<int>(y)); }
};

// A rectangle of doubles (left, top, right, bottom).
class DG_API DRect {
public:
    double left, top, right, bottom;
    DRect() : left(0.0), top(0.0), right(0.0), bottom(0.0) {}
    DRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
    DRect(tagRECT const &r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
    DRect(DRect const &) = default;
    DRect &operator=(DRect const &) = default;
    DRect &operator=(tagRECT const &r) {
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
        return *this;
    }
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    DRect operator+(DGPointReal const &p) const {
        return DRect(left + p.x, top + p.y, right + p.x, bottom + p.y);
    }
    DRect &operator+=(DGPointReal const &p) {
        left += p.x;
        right += p.x;
        top += p.y;
        bottom += p.y;
        return *this;
    }
};

DG_API tagRECT CreateRECT(int left, int top, int right, int bottom);
DG_API tagRECT CreateRECTWH(int x, int y, int width, int height);

// Mixes two 32-bit colours byte by byte: (a * (255 - amount) + b * amount) / 256.
// Amounts above 255 give the second colour exactly.
DG_API unsigned int ColorBlend(unsigned int first, unsigned int second, unsigned int amount);
