// Huffman streams: DHuffman::DecodeData with no items registered (the decoder
// creates them) and with registered buffers.
#include <cstdint>
#include <vector>

#include "formats/DHuffman.h"
#include "fuzz/FuzzInput.h"

namespace {

// Registered decodes and re-encodes are worth their cost only on small items.
constexpr unsigned long long CheckBytes = 1 << 22;
constexpr unsigned long long RoundTripBytes = 1 << 16;

struct Item {
    std::vector<unsigned char> bytes;
    int segment;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size) {
    InputFile in(data, size);
    std::vector<Item> items;
    int block = 0;
    unsigned long long total = 0;
    bool decoded;
    {
        DHuffman codec;
        codec.UseFile(in.file);
        decoded = codec.DecodeData();
        if (decoded) {
            block = codec.GetBlockSize();
            FUZZ_CHECK(block >= 1 && block <= 4);
            for (int i = 0; i < codec.GetNumDataItems(); i++) {
                DHuffmanData *d = static_cast<DHuffmanData *>(codec.GetDataItem(i));
                FUZZ_CHECK(d && d->GetSize() % unsigned(block) == 0);
                FUZZ_CHECK(d->GetSegmentLength() >= 1);
                FUZZ_CHECK(d->GetSize() == 0 || d->GetBuffer());
                total += d->GetSize();
                if (total <= CheckBytes)
                    items.push_back(
                        {std::vector<unsigned char>(d->GetBuffer(), d->GetBuffer() + d->GetSize()),
                         d->GetSegmentLength()});
            }
            codec.FreeAllDataItems();
        } else {
            FUZZ_CHECK(codec.GetNumDataItems() == 0);
        }
    }

    // Registered buffers of the sizes the stream holds must come out the same.
    in.Rewind();
    if (decoded && total <= CheckBytes) {
        std::vector<std::vector<unsigned char>> bufs;
        DHuffman codec;
        codec.UseFile(in.file);
        for (Item &it : items) {
            bufs.emplace_back(it.bytes.size() + 1, 0xA5);
            codec.UseData(reinterpret_cast<char *>(bufs.back().data()), int(it.bytes.size()),
                          it.segment);
        }
        FUZZ_CHECK(codec.DecodeData());
        for (size_t i = 0; i < items.size(); i++) {
            FUZZ_CHECK(items[i].bytes.empty() ||
                       memcmp(bufs[i].data(), items[i].bytes.data(), items[i].bytes.size()) == 0);
            FUZZ_CHECK(bufs[i].back() == 0xA5); // nothing written past the item
        }
    } else if (!decoded) {
        // Buffers of sizes the stream does not hold: the decode fails cleanly
        // and stays inside them.
        std::vector<unsigned char> a(17, 0xA5), b(64 + 1, 0xA5);
        DHuffman codec;
        codec.UseFile(in.file);
        codec.UseData(reinterpret_cast<char *>(a.data()), 16, 4);
        codec.UseData(reinterpret_cast<char *>(b.data()), 64, 8);
        codec.DecodeData();
        FUZZ_CHECK(a.back() == 0xA5 && b.back() == 0xA5);
    }

    // Whatever decoded re-encodes at its own block size and decodes back equal.
    if (!decoded || items.empty() || total > RoundTripBytes) return 0;
    OutputFile out;
    {
        DHuffman codec(static_cast<DHuffmanBlockSize>(block));
        codec.UseFile(out.file);
        for (Item &it : items)
            codec.UseData(reinterpret_cast<char *>(it.bytes.data()), int(it.bytes.size()),
                          it.segment);
        if (!codec.EncodeData()) return 0;
    }
    std::vector<uint8_t> encoded = out.Take();
    InputFile again(encoded.data(), encoded.size());
    DHuffman codec;
    codec.UseFile(again.file);
    FUZZ_CHECK(codec.DecodeData());
    FUZZ_CHECK(codec.GetNumDataItems() == int(items.size()));
    for (size_t i = 0; i < items.size(); i++) {
        DHuffmanDataItem *d = codec.GetDataItem(int(i));
        FUZZ_CHECK(d->GetSize() == items[i].bytes.size());
        FUZZ_CHECK(d->GetSize() == 0 ||
                   memcmp(d->GetBuffer(), items[i].bytes.data(), d->GetSize()) == 0);
    }
    codec.FreeAllDataItems();
    return 0;
}
