// The pixel converter's two slots name memory that belongs to someone else
// (a decoded image, a locked page, a caller's buffer). Every load that points
// them somewhere holds one of these, so the slots are cleared when the load
// ends, on every path, and never outlive what they point at.
#pragma once

#include "render_soft/DGDirectDrawObjects.h"

namespace dg {

class ConverterScope {
public:
    explicit ConverterScope(DGDirectDrawObjects *dd) : dd(dd) {}
    ~ConverterScope() {
        dd->SetBlitSurfaceData(DGDirectDrawBlitSurface0, DGDirectDrawBlitSurfaceMemory, nullptr);
        dd->SetBlitSurfaceData(DGDirectDrawBlitSurface1, DGDirectDrawBlitSurfaceMemory, nullptr);
        dd->SetClipMode(DGDirectDrawClipNone);
    }
    ConverterScope(ConverterScope const &) = delete;
    ConverterScope &operator=(ConverterScope const &) = delete;

private:
    DGDirectDrawObjects *dd;
};

} // namespace dg
