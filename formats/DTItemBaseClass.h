// Base of the small value items the engine keeps in its containers. The base
// compares as nothing; items that need an order override the operators.
#pragma once

#include "base/DGExport.h"

class DG_API DTItemBaseClass {
public:
    DTItemBaseClass() {}
    DTItemBaseClass(DTItemBaseClass const &) {}
    DTItemBaseClass &operator=(DTItemBaseClass const &) { return *this; }
    virtual ~DTItemBaseClass() {}

    virtual bool operator==(DTItemBaseClass const &) const { return false; }
    virtual bool operator!=(DTItemBaseClass const &) const { return false; }
    virtual bool operator<(DTItemBaseClass const &) const { return false; }
    virtual bool operator<=(DTItemBaseClass const &) const { return false; }
    virtual bool operator>(DTItemBaseClass const &) const { return false; }
    virtual bool operator>=(DTItemBaseClass const &) const { return false; }
};
