// A host program built against an installed copy of dg2d.
#include <dg2d.h>

#include <cstdio>
#include <cstring>

int main() {
    DGError e("Viewport ID Already in Use\nID: %i", 3);
    DTVector<int> v(4, 1);
    v.Add(3);
    v.Add(1);
    // CreateRECTWH takes x, y, width and height, so right is 1 + 3 = 4.
    tagRECT r = CreateRECTWH(1, 2, 3, 4);
    // The message must come back with %i formatted as 3.
    if (!e.IsError() || strcmp(e.GetErrorMessage(), "Viewport ID Already in Use\nID: 3") != 0)
        return 1;
    // Blending black and white at 300 must come out fully white.
    if (v[0] != 1 || r.right != 4 || ColorBlend(0, 0xFFFFFFFF, 300) != 0xFFFFFFFF) return 1;
    DGraphicsEngineInit init;
    if (!init.showCursor) return 1;
    printf("consumer ok\n");
    return 0;
}
