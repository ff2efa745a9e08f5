/*
 * Error values each keep their own malloc'd copy of the message text, which the destructor frees.
 * The constructors and assignment store text through Set. The printf-style constructor measures
 * the formatted text first and allocates exactly that size.
 */
#include "base/DGError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

DGError::DGError() : kind(DGErrorNone), message(nullptr) {}

DGError::DGError(DGErrorTypeEnum k) : kind(k), message(nullptr) {}

DGError::DGError(DGErrorTypeEnum k, char *msg) : kind(k), message(nullptr) {
    Set(k, msg);
}

DGError::DGError(DGErrorTypeEnum k, const char *msg) : kind(k), message(nullptr) {
    Set(k, msg);
}

DGError::DGError(char const *format, ...) : kind(DGErrorGeneral), message(nullptr) {
    if (!format) return;
    // Measure first, then allocate exactly and format: never a fixed buffer.
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // With a null buffer vsnprintf only returns the length; the copy is used up here so args is
    // still fresh for the second pass.
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Only n > 0 allocates: an empty result or a negative (failed) measure leaves message null and
    // kind DGErrorGeneral.
    if (n + 1 > 1) {
        char *buf = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
        if (!buf) {
            kind = DGErrorOutOfMemory;
        } else {
            vsnprintf(buf, static_cast<size_t>(n) + 1, format, args);
            message = buf;
        }
    }
    va_end(args);
}

DGError::DGError(DGError const &other) : kind(other.kind), message(nullptr) {
    Set(other.kind, other.message);
}

DGError &DGError::operator=(DGError const &other) {
    if (this != &other) Set(other.kind, other.message);
    return *this;
}

DGError::~DGError() {
    free(message);
}

void DGError::Set(DGErrorTypeEnum k, char const *msg) {
    kind = k;
    // The source may be our own text (copying from an alias): copy before freeing.
    char *copy = nullptr;
    if (msg) {
        size_t len = strlen(msg);
        copy = static_cast<char *>(malloc(len + 1));
        // When the copy fails, kind becomes DGErrorOutOfMemory and the old message is still freed,
        // leaving message null.
        if (copy)
            memcpy(copy, msg, len + 1);
        else
            kind = DGErrorOutOfMemory;
    }
    free(message);
    message = copy;
}

char *DGError::ErrorTypeText() const {
    static char text[] = "Error";
    return text;
}
