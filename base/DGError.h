// The error value every fallible engine operation returns.
#pragma once

#include "base/DGExport.h"

enum DGErrorTypeEnum {
    DGErrorNone = 0,
    DGErrorGeneral = 1,
    DGErrorOutOfMemory = 2,
    DGErrorCreation = 3,
    DGErrorReserved = 4, // never produced
    DGErrorSystemQuery = 5,
    DGErrorInitialization = 6,
    DGErrorFileOpen = 7
};

// The result of every operation that can fail: a kind (DGErrorNone on success)
// and a message owned by the value.
class DG_API DGError {
public:
    DGError();
    explicit DGError(DGErrorTypeEnum kind);
    DGError(DGErrorTypeEnum kind, char *message);
    DGError(DGErrorTypeEnum kind, const char *message);
    explicit DGError(char const *format, ...) __attribute__((format(printf, 2, 3)));
    DGError(DGError const &other);
    DGError &operator=(DGError const &other);
    ~DGError();

    void Set(DGErrorTypeEnum kind, char const *message);
    bool IsError() const { return kind != DGErrorNone; }
    DGErrorTypeEnum GetErrorType() const { return kind; }
    char *GetErrorMessage() const { return message; }
    char *ErrorTypeText() const;

private:
    DGErrorTypeEnum kind;
    char *message;
};
