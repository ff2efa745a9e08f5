// dg2d: the whole public interface of the engine.
#pragma once

// core
#include "core/DGExport.h"
#include "core/DGError.h"
#include "core/DGTypes.h"
#include "core/DFunc.h"
#include "core/DTVector.h"
#include "core/DTVectorP.h"
#include "core/DTLinkedP.h"
