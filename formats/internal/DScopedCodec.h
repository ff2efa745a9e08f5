// Lends a Huffman codec to a file model for one read or write of its packed
// sections. The model's items find the codec through their owner while they
// register their buffers; when the scope ends, however it ends, the owner's
// slot is cleared and the codec goes.
#pragma once

#include <cstdio>
#include <memory>
#include <new>

#include "formats/DHuffman.h"

namespace dg {

class ScopedCodec {
public:
    ScopedCodec(DHuffman *&ownerSlot, FILE *f)
        : slot(ownerSlot), codec(new (std::nothrow) DHuffman(DHuffmanBlockAuto)) {
        if (!codec) return;
        codec->UseFile(f);
        slot = codec.get();
    }
    ~ScopedCodec() {
        if (codec) slot = nullptr;
    }
    ScopedCodec(ScopedCodec const &) = delete;
    ScopedCodec &operator=(ScopedCodec const &) = delete;

    // False when the codec could not be made.
    explicit operator bool() const { return codec != nullptr; }
    DHuffman *operator->() const { return codec.get(); }

private:
    DHuffman *&slot;
    std::unique_ptr<DHuffman> codec;
};

} // namespace dg
