// The one export macro: everything a host may call carries DG_API; the rest of
// the library stays hidden.
#pragma once

#define DG_API __attribute__((visibility("default")))
