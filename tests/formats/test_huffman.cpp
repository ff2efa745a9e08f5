#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/ByteFiles.h"
#include "formats/DHuffman.h"

namespace {

struct TestHuffman : DHuffman {
    using DHuffman::BuildTree;
    using DHuffman::DHuffman;
};

struct Item {
    Bytes data;
    int segment;
};

// Encodes the items with the given block size; empty on failure.
Bytes Encode(std::vector<Item> &items, DHuffmanBlockSize bs, bool *ok = nullptr) {
    FILE *f = tmpfile();
    DHuffman h(bs);
    h.UseFile(f);
    for (Item &it : items)
        h.UseData(reinterpret_cast<char *>(it.data.data()), int(it.data.size()), it.segment);
    bool r = h.EncodeData();
    if (ok) *ok = r;
    Bytes out = r ? FileBytes(f) : Bytes();
    fclose(f);
    return out;
}

// Decodes into buffers of the given sizes; false on failure.
bool Decode(Bytes const &stream, std::vector<Bytes> &out) {
    TestFile f = FileWith(stream);
    DHuffman h;
    h.UseFile(f);
    for (Bytes &b : out)
        h.UseData(reinterpret_cast<char *>(b.data()), int(b.size()), 1);
    bool r = h.DecodeData();
    f.Close();
    return r;
}

void PutU32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Header(int b, uint32_t c) {
    Bytes s;
    PutU32(s, DHuffman::HufSig);
    s.push_back(uint8_t(b));
    PutU32(s, c);
    return s;
}

// The stream for items "AAAAAAAA" (segment 8) and "ABBA" (segment 4), laid out
// by hand: 'B' gets code 0 and 'A' code 1; the first item is one run token.
Bytes HandStream() {
    Bytes s = Header(1, 2);
    Bytes table = {0x42, 1, 0x00, 0x41, 1, 0x01};
    s.insert(s.end(), table.begin(), table.end());
    PutU32(s, 12); // plain bits: 10 A + 2 B, one bit each
    PutU32(s, 2);
    PutU32(s, 8);
    PutU32(s, 8);
    PutU32(s, 0xE2000000); // 1 (runs) 1 (run token) 1000 (n = 8) 1 (A)
    PutU32(s, 4);
    PutU32(s, 4);
    PutU32(s, 0x48000000); // 0 (plain) 1 0 0 1
    return s;
}

std::vector<Item> HandItems() {
    return {{Bytes(8, 'A'), 8}, {Bytes{'A', 'B', 'B', 'A'}, 4}};
}

} // namespace

TEST(Huffman, HandBuiltStreamMatchesEncoderAndDecodes) {
    auto items = HandItems();
    EXPECT_EQ(Encode(items, DHuffmanBlock1), HandStream());
    // Sizes 2 to 4 cannot split an 8-symbol segment, so the automatic choice is size 1.
    EXPECT_EQ(Encode(items, DHuffmanBlockAuto), HandStream());

    std::vector<Bytes> out = {Bytes(8), Bytes(4)};
    ASSERT_TRUE(Decode(HandStream(), out));
    EXPECT_EQ(out[0], Bytes(8, 'A'));
    EXPECT_EQ(out[1], (Bytes{'A', 'B', 'B', 'A'}));
}

TEST(Huffman, RoundTripsEveryBlockSizeWithTrailingData) {
    std::mt19937 rng(7);
    std::vector<Item> items;
    Bytes noisy(96 * 8);
    for (auto &b : noisy)
        b = uint8_t(rng() % 7 == 0 ? rng() : 3);
    items.push_back({noisy, 8});
    items.push_back({Bytes(), 5}); // empty item between two others
    Bytes runs(64 * 12);
    for (size_t i = 0; i < runs.size(); i++)
        runs[i] = uint8_t(i / 40);
    items.push_back({runs, 16});
    Bytes rich(1200 * 12);
    for (auto &b : rich)
        b = uint8_t(rng());
    items.push_back({rich, 24});

    for (auto bs :
         {DHuffmanBlock1, DHuffmanBlock2, DHuffmanBlock3, DHuffmanBlock4, DHuffmanBlockAuto}) {
        SCOPED_TRACE(int(bs));
        bool ok;
        Bytes s = Encode(items, bs, &ok);
        ASSERT_TRUE(ok);
        s.insert(s.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        TestFile f = FileWith(s);
        std::vector<Bytes> out;
        DHuffman h;
        h.UseFile(f);
        for (Item &it : items) {
            out.emplace_back(it.data.size(), 0x55);
        }
        for (Bytes &b : out)
            h.UseData(reinterpret_cast<char *>(b.data()), int(b.size()), 1);
        ASSERT_TRUE(h.DecodeData());
        if (bs != DHuffmanBlockAuto) {
            EXPECT_EQ(h.GetBlockSize(), bs);
        }
        unsigned char tail[4];
        ASSERT_EQ(fread(tail, 1, 4, f), 4u);
        EXPECT_EQ(Bytes(tail, tail + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
        f.Close();
        for (size_t i = 0; i < items.size(); i++)
            EXPECT_EQ(out[i], items[i].data);
    }
}

TEST(Huffman, AutomaticChoiceKeepsSmallestAndSmallerSizeOnTies) {
    std::vector<Item> items = {{Bytes{0, 0, 0, 0, 0, 0, 0, 1}, 1}};
    bool ok3;
    Encode(items, DHuffmanBlock3, &ok3);
    EXPECT_FALSE(ok3); // 8 bytes do not split into 3-byte symbols
    Bytes s1 = Encode(items, DHuffmanBlock1), s2 = Encode(items, DHuffmanBlock2),
          s4 = Encode(items, DHuffmanBlock4);
    ASSERT_FALSE(s1.empty());
    ASSERT_FALSE(s2.empty());
    ASSERT_FALSE(s4.empty());
    Bytes best = s1;
    if (s2.size() < best.size()) best = s2;
    if (s4.size() < best.size()) best = s4;
    EXPECT_EQ(Encode(items, DHuffmanBlockAuto), best);

    // With segment length 8 only size 1 works.
    items[0].segment = 8;
    EXPECT_EQ(Encode(items, DHuffmanBlockAuto), Encode(items, DHuffmanBlock1));

    // The shorter of two workable sizes wins, the smaller size on a tie.
    std::vector<Item> tie = {{Bytes{1, 2}, 1}};
    Bytes t1 = Encode(tie, DHuffmanBlock1), t2 = Encode(tie, DHuffmanBlock2);
    ASSERT_FALSE(t1.empty());
    ASSERT_FALSE(t2.empty());
    Bytes autoTie = Encode(tie, DHuffmanBlockAuto);
    EXPECT_EQ(autoTie[4], t1.size() <= t2.size() ? 1 : 2);
}

TEST(Huffman, SingleSymbolDataGetsOneBitCodeAndRoundTrips) {
    std::vector<Item> items = {{Bytes(64, 0), 8}, {Bytes(16, 0), 16}};
    bool ok;
    Bytes s = Encode(items, DHuffmanBlockAuto, &ok);
    ASSERT_TRUE(ok);
    // One table entry: the symbol, L = 1, code byte 0.
    ASSERT_GT(s.size(), 9u);
    EXPECT_EQ(s[5], 1);
    int b = s[4];
    EXPECT_EQ(s[9 + b], 1);
    EXPECT_EQ(s[10 + b], 0);
    std::vector<Bytes> out = {Bytes(64, 9), Bytes(16, 9)};
    ASSERT_TRUE(Decode(s, out));
    EXPECT_EQ(out[0], items[0].data);
    EXPECT_EQ(out[1], items[1].data);
}

TEST(Huffman, AutomaticEncodingLeavesWorkingDirectoryAlone) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("dg2d-huff-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    fs::current_path(dir);
    {
        std::ofstream planted("HUFFENC1.OPT");
        planted << "keep";
    }
    std::vector<Item> items = {{Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 1}};
    bool ok;
    Bytes s = Encode(items, DHuffmanBlockAuto, &ok);
    EXPECT_TRUE(ok);
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::ifstream in("HUFFENC1.OPT");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::current_path(old);
    fs::remove_all(dir);
    EXPECT_EQ(names, std::vector<std::string>{"HUFFENC1.OPT"});
    EXPECT_EQ(content, "keep");
}

TEST(Huffman, DecodingWithoutRegisteredItemsCreatesThem) {
    Bytes s = HandStream();
    TestFile f = FileWith(s);
    DHuffman h;
    h.UseFile(f);
    ASSERT_TRUE(h.DecodeData());
    ASSERT_EQ(h.GetNumDataItems(), 2);
    DHuffmanDataItem *a = h.GetDataItem(0), *b = h.GetDataItem(1);
    EXPECT_EQ(Bytes(a->buffer, a->buffer + a->size), Bytes(8, 'A'));
    EXPECT_EQ(Bytes(b->buffer, b->buffer + b->size), (Bytes{'A', 'B', 'B', 'A'}));
    EXPECT_EQ(h.GetDataItem(2), nullptr);
    h.FreeAllDataItems();
    f.Close();
}

TEST(Huffman, MalformedStreamsFailCleanly) {
    Bytes good = HandStream();
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes s = good;
        std::copy(bytes.begin(), bytes.end(), s.begin() + at);
        return s;
    };
    // Offsets: 4 b, 5 C, 9 table, 15 plain bits, 19 M, 23 S, 27 R, 31 word,
    // 35 S, 39 R, 43 word.
    struct Case {
        const char *what;
        Bytes stream;
    } cases[] = {
        {"signature", with(0, {0xD6})},
        {"block size 0", with(4, {0})},
        {"block size 5", with(4, {5})},
        {"too many codes for one-byte symbols", with(5, {0x01, 0x01, 0, 0})},
        {"code length 0", with(10, {0})},
        {"code length 33", with(10, {33})},
        {"not a prefix code", with(14, {0x00})},
        {"item count", with(19, {3})},
        {"segment length 0", with(27, {0})},
        {"S not a multiple of R", with(27, {3})},
        {"S beyond the registered size", with(23, {16})},
        {"run count 0", with(31, {0x00, 0x00, 0x00, 0xC2})},
        {"run across the segment", with(31, {0x00, 0x00, 0x00, 0xE4})},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> out = {Bytes(8), Bytes(4)};
        EXPECT_FALSE(Decode(c.stream, out));
    }
    // Every truncation fails.
    for (size_t n = 0; n < good.size(); n++) {
        SCOPED_TRACE(n);
        std::vector<Bytes> out = {Bytes(8), Bytes(4)};
        EXPECT_FALSE(Decode(Bytes(good.begin(), good.begin() + n), out));
    }
}

TEST(Huffman, WalkToMissingChildAndOversizedItemFail) {
    // Codes 0 and 10 only: the bits 11 lead nowhere.
    Bytes s = Header(1, 2);
    Bytes table = {0x62, 2, 0x02, 0x61, 1, 0x00};
    s.insert(s.end(), table.begin(), table.end());
    PutU32(s, 0);
    PutU32(s, 1);
    PutU32(s, 3);
    PutU32(s, 3);
    Bytes ok = s, bad = s;
    PutU32(ok, 0x20000000);  // 0 (plain), a = 0, b = 10, a = 0
    PutU32(bad, 0x30000000); // 0 (plain), a = 0, then 11: no such code
    std::vector<Bytes> out = {Bytes(3)};
    ASSERT_TRUE(Decode(ok, out));
    EXPECT_EQ(out[0], (Bytes{'a', 'b', 'a'}));
    EXPECT_FALSE(Decode(bad, out));

    // Unregistered decoding refuses an item beyond the size limit before
    // allocating it.
    Bytes big = Header(4, 1);
    big.insert(big.end(), {0, 0, 0, 0, 1, 0});
    PutU32(big, 0);
    PutU32(big, 1);
    PutU32(big, 0x40000000);
    PutU32(big, 1);
    TestFile f = FileWith(big);
    DHuffman h;
    h.UseFile(f);
    EXPECT_FALSE(h.DecodeData());
    EXPECT_EQ(h.GetNumDataItems(), 0);
    f.Close();
}

TEST(Huffman, LongCodesAndNonSeekableStreams) {
    // Fibonacci counts give codes far longer than the lookup tables reach.
    Bytes data;
    uint32_t a = 1, b = 1;
    for (int sym = 0; sym < 22; sym++) {
        data.insert(data.end(), a, uint8_t(sym));
        uint32_t n = a + b;
        a = b;
        b = n;
    }
    std::shuffle(data.begin(), data.end(), std::mt19937(3));
    data.resize(data.size() / 16 * 16);
    std::vector<Item> items = {{data, 16}};
    Bytes s = Encode(items, DHuffmanBlock1);
    ASSERT_FALSE(s.empty());
    int maxLen = 0;
    uint32_t c = s[5] | s[6] << 8;
    for (uint32_t i = 0, at = 9; i < c; i++) {
        int len = s[at + 1];
        maxLen = std::max(maxLen, len);
        at += 2 + (len + 7) / 8;
    }
    EXPECT_GT(maxLen, 20);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    s.insert(s.end(), {'E', 'N', 'D', '!'});
    std::vector<Bytes> out = {Bytes(data.size())};
    // Fits in the pipe buffer, so it can be written before reading.
    ASSERT_LT(s.size(), 60000u);
    ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size()));
    close(fds[1]);
    FILE *f = fdopen(fds[0], "rb");
    DHuffman h;
    h.UseFile(f);
    h.UseData(reinterpret_cast<char *>(out[0].data()), int(out[0].size()), 1);
    ASSERT_TRUE(h.DecodeData());
    EXPECT_EQ(out[0], data);
    char tail[4];
    ASSERT_EQ(fread(tail, 1, 4, f), 4u);
    EXPECT_EQ(std::string(tail, 4), "END!");
    fclose(f);
}

// Decodes every item of the stream at f into fresh buffers, and checks that
// each comes back and that the stream ends where tail begins.
void ExpectItemsThenTail(FILE *f, std::vector<Item> const &items, std::string const &tail) {
    std::vector<Bytes> out;
    for (Item const &it : items)
        out.emplace_back(it.data.size(), 0xA5);
    DHuffman h;
    h.UseFile(f);
    for (Bytes &o : out)
        h.UseData(reinterpret_cast<char *>(o.data()), int(o.size()), 1);
    ASSERT_TRUE(h.DecodeData());
    std::string after(tail.size(), '\0');
    ASSERT_EQ(fread(after.data(), 1, after.size(), f), after.size());
    EXPECT_EQ(after, tail);
    for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(out[i], items[i].data) << i;
}

// Skewed data gives codes of one to a few bits, several of which the decoder
// takes in one lookup; odd segment lengths end segments between such groups;
// the large item makes the stream longer than the decoder reads ahead at once.
std::vector<Item> MixedItems(int b) {
    std::mt19937 rng(uint32_t(b) * 17);
    std::geometric_distribution<int> skew(0.45);
    std::vector<Item> items;
    for (int seg : {1, 3, 5, 7, 64}) {
        Bytes d(size_t(seg) * b * 40);
        for (auto &x : d)
            x = uint8_t(std::min(skew(rng), 40));
        items.push_back({d, seg});
    }
    Bytes big(size_t(b) * 33 * 4000);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = uint8_t(rng() % 2 ? rng() % 200 : (i / 97) % 30);
    items.push_back({big, 33});
    return items;
}

TEST(Huffman, RoundTripsShortCodesOddSegmentsAndLongStreams) {
    for (auto bs : {DHuffmanBlock1, DHuffmanBlock2, DHuffmanBlock3, DHuffmanBlock4}) {
        SCOPED_TRACE(int(bs));
        std::vector<Item> items = MixedItems(int(bs));
        bool ok;
        Bytes s = Encode(items, bs, &ok);
        ASSERT_TRUE(ok);
        ASSERT_GT(s.size(), size_t(1) << 16);
        s.insert(s.end(), {'T', 'A', 'I', 'L'});
        TestFile f = FileWith(s);
        ExpectItemsThenTail(f, items, "TAIL");
        f.Close();
    }
}

// Tile art: rows repeated in bands, some differing from the row before only
// in their last symbol, some long runs (run segments), over more than the
// decoder reads ahead at once. Each row is one segment.
std::vector<Item> RepeatedRowItems(int b) {
    std::mt19937 rng(uint32_t(b) * 29);
    std::vector<Item> items;
    for (int row : {48, 96, 300}) {
        int rowBytes = row * b;
        Bytes d;
        Bytes r(static_cast<size_t>(rowBytes));
        for (int y = 0; y < 700; y++) {
            int kind = y % 7;
            if (kind == 0)
                for (auto &x : r)
                    x = uint8_t(rng() % 40);
            else if (kind == 3)
                r.back() ^= uint8_t(1 + rng() % 3); // the very end differs
            else if (kind == 5)
                std::fill(r.begin(), r.end(), uint8_t(7)); // one run
            d.insert(d.end(), r.begin(), r.end());
        }
        items.push_back({d, row});
    }
    return items;
}

TEST(Huffman, RepeatedRowsRoundTripInFilesAndPipes) {
    for (auto bs : {DHuffmanBlock1, DHuffmanBlock2, DHuffmanBlock4}) {
        SCOPED_TRACE(int(bs));
        std::vector<Item> items = RepeatedRowItems(int(bs));
        Bytes s = Encode(items, bs);
        ASSERT_GT(s.size(), size_t(2) << 16);
        s.insert(s.end(), {'T', 'A', 'I', 'L'});
        for (bool piped : {false, true}) {
            SCOPED_TRACE(piped);
            FILE *f;
            TestFile file;
            std::thread writer;
            if (piped) {
                // The decoder reads a pipe only as far as it needs; the writer
                // runs beside it, since the stream is larger than the pipe.
                int fds[2];
                ASSERT_EQ(pipe(fds), 0);
                writer = std::thread([&s, fd = fds[1]] {
                    for (size_t at = 0; at < s.size();) {
                        ssize_t n = write(fd, s.data() + at, s.size() - at);
                        if (n <= 0) break;
                        at += size_t(n);
                    }
                    close(fd);
                });
                f = fdopen(fds[0], "rb");
            } else {
                file = FileWith(s);
                f = file;
            }
            ExpectItemsThenTail(f, items, "TAIL");
            if (piped) {
                // Drained first, so that the writer never meets a closed pipe.
                char rest[256];
                while (fread(rest, 1, sizeof rest, f) > 0) {
                }
                fclose(f);
                writer.join();
            } else {
                file.Close();
            }
        }
    }
}

TEST(Huffman, CorruptedCodedBitsNeverLeaveTheBuffers) {
    // Damage in the coded bits may still decode to something, but never to a
    // write outside the items or a read past the stream (the sanitizers watch).
    for (auto bs : {DHuffmanBlock1, DHuffmanBlock2, DHuffmanBlock4}) {
        SCOPED_TRACE(int(bs));
        std::vector<Item> items = MixedItems(int(bs));
        items.pop_back(); // keep it quick
        items.push_back(RepeatedRowItems(int(bs))[0]);
        Bytes good = Encode(items, bs);
        ASSERT_FALSE(good.empty());
        std::mt19937 rng(5);
        for (int round = 0; round < 150; round++) {
            Bytes s = good;
            for (int n = 0; n < 3; n++)
                s[s.size() / 4 + rng() % (s.size() * 3 / 4)] ^= uint8_t(1 + rng() % 255);
            if (round % 3 == 0) s.resize(s.size() - 1 - rng() % (s.size() / 2));
            std::vector<Bytes> out;
            for (Item &it : items)
                out.emplace_back(it.data.size());
            Decode(s, out);
            TestFile f = FileWith(s);
            DHuffman h;
            h.UseFile(f);
            if (h.DecodeData()) h.FreeAllDataItems();
            f.Close();
        }
    }
}

TEST(Huffman, RunSegmentOfEightEqualSymbols) {
    // Eight equally frequent symbols get 3-bit codes; with E = 4 a segment of
    // eight equal symbols is one 8-bit run token against 24 plain bits.
    Bytes data;
    for (int i = 0; i < 8; i++)
        data.insert(data.end(), 8, uint8_t(i));
    std::vector<Item> items = {{data, 8}};
    FILE *f = tmpfile();
    TestHuffman h(DHuffmanBlock1);
    h.UseFile(f);
    h.UseData(reinterpret_cast<char *>(items[0].data.data()), 64, 8);
    ASSERT_TRUE(h.EncodeData());
    Bytes s = FileBytes(f);
    fclose(f);
    int len5 = 0;
    DTVectorP<DHuffmanNode *> *list = h.GetCodeList();
    for (int i = 0; i < list->GetCount(); i++)
        if ((*list)[i]->GetBlock() == 5) len5 = (*list)[i]->GetBitLength();
    ASSERT_EQ(len5, 3);
    EXPECT_EQ(h.GetBitsSaved(), 8u * (24u - 8u));
    std::vector<Bytes> out = {Bytes(64)};
    ASSERT_TRUE(Decode(s, out));
    EXPECT_EQ(out[0], data);
}

TEST(Huffman, TreeMatchesSortedListConstruction) {
    // The codes must be those of the plain sorted-list construction, ties
    // included, or streams would differ from what other writers produce.
    std::mt19937 rng(11);
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE(round);
        int distinct = 2 + int(rng() % 60);
        std::map<uint32_t, uint32_t> counts;
        Bytes data;
        for (int s = 0; s < distinct; s++) {
            uint32_t n = 1 + rng() % (round % 3 == 0 ? 3 : 40);
            counts[uint32_t(s * 3)] = n;
            data.insert(data.end(), n, uint8_t(s * 3));
        }
        struct N {
            uint32_t prob, sym;
            int l = -1, r = -1;
        };
        std::vector<N> nodes;
        std::vector<int> list;
        for (auto &[sym, n] : counts)
            nodes.push_back({n, sym});
        for (int i = 0; i < int(nodes.size()); i++)
            list.push_back(i);
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
            if (nodes[a].prob != nodes[b].prob) return nodes[a].prob > nodes[b].prob;
            return nodes[a].sym > nodes[b].sym;
        });
        while (list.size() > 1) {
            int l = list.back();
            list.pop_back();
            int r = list.back();
            list.pop_back();
            N in{nodes[l].prob + nodes[r].prob, 0, l, r};
            nodes.push_back(in);
            size_t at = 0;
            while (at < list.size() && nodes[list[at]].prob >= in.prob)
                at++;
            list.insert(list.begin() + at, int(nodes.size()) - 1);
        }
        std::map<uint32_t, std::pair<uint32_t, int>> want;
        std::vector<std::tuple<int, uint32_t, int>> stack{{list[0], 0u, 0}};
        while (!stack.empty()) {
            auto [i, bits, len] = stack.back();
            stack.pop_back();
            if (nodes[i].l < 0)
                want[nodes[i].sym] = {bits, len};
            else {
                stack.push_back({nodes[i].l, bits << 1, len + 1});
                stack.push_back({nodes[i].r, (bits << 1) | 1, len + 1});
            }
        }

        TestHuffman h(DHuffmanBlock1);
        h.UseData(reinterpret_cast<char *>(data.data()), int(data.size()), 1);
        ASSERT_TRUE(h.BuildTree(1));
        DTVectorP<DHuffmanNode *> *codes = h.GetCodeList();
        ASSERT_EQ(codes->GetCount(), distinct);
        for (int i = 0; i < codes->GetCount(); i++) {
            DHuffmanNode *n = (*codes)[i];
            if (i > 0) {
                EXPECT_GT((*codes)[i - 1]->GetBlock(), n->GetBlock());
            }
            EXPECT_EQ(n->GetBitSequence(), want[n->GetBlock()].first) << n->GetBlock();
            EXPECT_EQ(n->GetBitLength(), want[n->GetBlock()].second) << n->GetBlock();
        }
    }
}

TEST(Huffman, DebugPrintsTree) {
    Bytes data = {7, 7, 9};
    TestHuffman h(DHuffmanBlock1);
    h.UseData(reinterpret_cast<char *>(data.data()), 3, 1);
    ASSERT_TRUE(h.BuildTree(1));
    char buf[256] = {};
    FILE *f = fmemopen(buf, sizeof buf - 1, "w");
    h.GetTreeRoot()->Debug(f, 0);
    fclose(f);
    EXPECT_STREQ(buf, "PARENT NODE\n B:          9      BITS: 0\n B:          7      BITS: 1\n");
}

TEST(Huffman, EncodeRefusesWhatItCannotWrite) {
    DHuffman none;
    FILE *f = tmpfile();
    none.UseFile(f);
    EXPECT_FALSE(none.EncodeData()); // no items
    DHuffman nofile;
    Bytes d = {1, 2};
    nofile.UseData(reinterpret_cast<char *>(d.data()), 2, 1);
    EXPECT_FALSE(nofile.EncodeData());
    DHuffman bad;
    bad.UseFile(f);
    bad.UseData(reinterpret_cast<char *>(d.data()), 2, 1);
    bad.UseData(nullptr, -1, 1);
    EXPECT_FALSE(bad.EncodeData());
    DHuffman uneven(DHuffmanBlock2);
    Bytes three = {1, 2, 3};
    uneven.UseFile(f);
    uneven.UseData(reinterpret_cast<char *>(three.data()), 3, 1);
    EXPECT_FALSE(uneven.EncodeData());
    fclose(f);
}

namespace {
// A stream of `items` items of `symbols` one-byte symbols each, every segment
// one run of symbol 1, so that a few KB stand for hundreds of MiB.
Bytes RunOnlyStream(uint32_t items, uint32_t symbols) {
    const uint32_t R = 32768; // run counts of 16 bits
    Bytes b;
    Put(b, DHuffman::HufSig);
    b.push_back(1); // block size
    Put(b, 2);      // two codes: symbol 1 -> "1", symbol 0 -> "0"
    b.insert(b.end(), {1, 1, 1, 0, 1, 0});
    Put(b, 0);
    Put(b, items);
    for (uint32_t i = 0; i < items; i++) {
        Put(b, symbols);
        Put(b, R);
        std::vector<bool> bits;
        for (uint32_t seg = 0; seg < symbols / R; seg++) {
            bits.push_back(true); // run segment
            bits.push_back(true); // a run token
            for (int k = 15; k >= 0; k--)
                bits.push_back((R >> k) & 1);
            bits.push_back(true); // symbol 1
        }
        while (bits.size() % 32)
            bits.push_back(false);
        for (size_t w = 0; w < bits.size(); w += 32) {
            uint32_t word = 0;
            for (int k = 0; k < 32; k++)
                word = (word << 1) | bits[w + k];
            Put(b, word);
        }
    }
    return b;
}
} // namespace

TEST(Huffman, DecoderCreatedItemsStayWithinTheTotalLimit) {
    const uint32_t full = DHuffman::MaxItemBytes;
    {
        TestFile f = FileWith(RunOnlyStream(1, full));
        DHuffman h;
        h.UseFile(f);
        ASSERT_TRUE(h.DecodeData());
        ASSERT_EQ(h.GetNumDataItems(), 1);
        DHuffmanDataItem *item = h.GetDataItem(0);
        EXPECT_EQ(item->size, full);
        EXPECT_EQ(item->buffer[full - 1], 1);
        h.FreeAllDataItems();
        f.Close();
    }
    // Five full-size items would be 1.25 GiB: refused before the fifth is made.
    TestFile f = FileWith(RunOnlyStream(5, full));
    DHuffman h;
    h.UseFile(f);
    EXPECT_FALSE(h.DecodeData());
    h.FreeAllDataItems();
    f.Close();
}

TEST(Huffman, MillionEmptyItemsDecodeWithoutQuadraticGrowth) {
    // Growing the item list four records at a time made this take minutes.
    TestFile f = FileWith(RunOnlyStream(DHuffman::MaxItems, 0));
    DHuffman h;
    h.UseFile(f);
    ASSERT_TRUE(h.DecodeData());
    EXPECT_EQ(h.GetNumDataItems(), int(DHuffman::MaxItems));
    f.Close();
}

namespace {
// Rows drawn from a small pool, so that a row often repeats one decoded
// several rows or items before, across the decoder's refills of its buffer.
std::vector<Item> PooledRowItems(int b, int rowSymbols) {
    std::mt19937 rng(uint32_t(b * 131 + rowSymbols));
    size_t const rowBytes = size_t(rowSymbols) * b;
    std::vector<Bytes> pool(12, Bytes(rowBytes));
    for (Bytes &r : pool)
        for (auto &x : r)
            x = uint8_t(rng() % 90);
    std::vector<Item> items;
    for (int i = 0; i < 40; i++) {
        Bytes d;
        for (int y = 0; y < 90; y++) {
            Bytes const &r = pool[rng() % pool.size()];
            d.insert(d.end(), r.begin(), r.end());
        }
        items.push_back({d, rowSymbols});
    }
    return items;
}
} // namespace

TEST(Huffman, RowsRepeatingEarlierRowsAndItemsRoundTrip) {
    for (auto bs : {DHuffmanBlock1, DHuffmanBlock3}) {
        for (int row : {16, 32, 200}) {
            SCOPED_TRACE(std::to_string(int(bs)) + " " + std::to_string(row));
            std::vector<Item> items = PooledRowItems(int(bs), row);
            Bytes s = Encode(items, bs);
            ASSERT_FALSE(s.empty());
            s.insert(s.end(), {'T', 'A', 'I', 'L'});
            TestFile f = FileWith(s);
            ExpectItemsThenTail(f, items, "TAIL");
            f.Close();
        }
    }
}

TEST(Huffman, OverlappingRegisteredBuffersEndAsIfWrittenInOrder) {
    // Two items whose buffers overlap by half: the second overwrites part of
    // the first, so the first's rows are no longer there to be copied from.
    std::vector<Item> items = PooledRowItems(1, 32);
    items.resize(2);
    Bytes s = Encode(items, DHuffmanBlock1);
    ASSERT_FALSE(s.empty());
    size_t const n = items[0].data.size(), half = n / 2;
    ASSERT_EQ(items[1].data.size(), n);
    Bytes buffer(half + n, 0);
    Bytes expected = buffer;
    std::copy(items[0].data.begin(), items[0].data.end(), expected.begin());
    std::copy(items[1].data.begin(), items[1].data.end(), expected.begin() + half);
    TestFile f = FileWith(s);
    DHuffman h;
    h.UseFile(f);
    h.UseData(reinterpret_cast<char *>(buffer.data()), int(n), 32);
    h.UseData(reinterpret_cast<char *>(buffer.data() + half), int(n), 32);
    ASSERT_TRUE(h.DecodeData());
    EXPECT_EQ(buffer, expected);
    f.Close();
}
