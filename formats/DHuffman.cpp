#include "formats/DHuffman.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

// ---------------------------------------------------------------------------
// DHuffmanNode

DHuffmanNode::DHuffmanNode()
    : leaf(false), block(0), probability(0), bitSequence(0), bitLength(0), left(nullptr),
      right(nullptr) {}

DHuffmanNode::DHuffmanNode(unsigned int b)
    : leaf(true), block(b), probability(0), bitSequence(0), bitLength(0), left(nullptr),
      right(nullptr) {}

DHuffmanNode::~DHuffmanNode() {
    // Iterative, so a degenerate deep tree cannot exhaust the stack.
    std::vector<DHuffmanNode *> pending;
    if (left) pending.push_back(left);
    if (right) pending.push_back(right);
    left = right = nullptr;
    while (!pending.empty()) {
        DHuffmanNode *n = pending.back();
        pending.pop_back();
        if (n->left) pending.push_back(n->left);
        if (n->right) pending.push_back(n->right);
        n->left = n->right = nullptr;
        delete n;
    }
}

void DHuffmanNode::AssignChildren(DHuffmanNode *l, DHuffmanNode *r) {
    if (leaf) return;
    left = l;
    right = r;
    probability = (l ? l->probability : 0) + (r ? r->probability : 0);
}

bool DHuffmanNode::AssignBits(unsigned int bits, int length) {
    std::vector<std::pair<DHuffmanNode *, std::pair<unsigned int, int>>> stack;
    stack.push_back({this, {bits, length}});
    while (!stack.empty()) {
        auto [n, code] = stack.back();
        stack.pop_back();
        if (code.second > 32) return false;
        n->SetBitSequence(code.first, static_cast<unsigned char>(code.second));
        if (n->right) stack.push_back({n->right, {(code.first << 1) | 1u, code.second + 1}});
        if (n->left) stack.push_back({n->left, {code.first << 1, code.second + 1}});
    }
    return true;
}

void DHuffmanNode::AddToList(DTVectorP<DHuffmanNode *> *list) {
    std::vector<DHuffmanNode *> stack{this};
    while (!stack.empty()) {
        DHuffmanNode *n = stack.back();
        stack.pop_back();
        if (n->leaf) list->Add(n);
        if (n->right) stack.push_back(n->right);
        if (n->left) stack.push_back(n->left);
    }
}

void DHuffmanNode::Debug(FILE *f, int indent) {
    if (!f) return;
    for (int i = 0; i < indent; i++)
        fputc(' ', f);
    if (leaf) {
        fprintf(f, "B: %10u      BITS: ", block);
        for (int i = bitLength - 1; i >= 0; i--)
            fputc((bitSequence >> i) & 1u ? '1' : '0', f);
        fputc('\n', f);
        return;
    }
    fputs("PARENT NODE\n", f);
    if (left)
        left->Debug(f, indent + 1);
    else
        fputs(" NULL\n", f);
    if (right)
        right->Debug(f, indent + 1);
    else
        fputs(" NULL\n", f);
}

int DHuffmanNode::SortByProbability(void *a, void *b) {
    if (!a || !b) return 0;
    unsigned int pa = static_cast<DHuffmanNode *>(a)->probability;
    unsigned int pb = static_cast<DHuffmanNode *>(b)->probability;
    return pa > pb ? 1 : (pa < pb ? -1 : 0);
}

int DHuffmanNode::SortByBlock(void *a, void *b) {
    if (!a || !b) return 0;
    unsigned int ba = static_cast<DHuffmanNode *>(a)->block;
    unsigned int bb = static_cast<DHuffmanNode *>(b)->block;
    return ba > bb ? 1 : (ba < bb ? -1 : 0);
}

// ---------------------------------------------------------------------------
// Helpers

namespace {

inline uint32_t SymbolAt(const unsigned char *p, int b) {
    uint32_t v = p[0];
    if (b > 1) v |= uint32_t(p[1]) << 8;
    if (b > 2) v |= uint32_t(p[2]) << 16;
    if (b > 3) v |= uint32_t(p[3]) << 24;
    return v;
}

// Bits per run count for segment length r; above 16 run segments are off.
int RunCountWidth(unsigned int r) {
    int e = 1;
    uint64_t limit = 2;
    while (r >= limit) {
        e++;
        limit *= 2;
        if (e > 16) break;
    }
    return e;
}

void PutU32(std::vector<unsigned char> &out, uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

struct Code {
    uint32_t bits = 0;
    uint8_t len = 0;
};

// Symbol value to code. Dense for one-byte symbols and for two-byte ones in
// data big enough to repay clearing 512 KiB, hashed otherwise.
class SymbolCoder {
public:
    void Build(int b, DTVectorP<DHuffmanNode *> &leaves, uint64_t symbols) {
        int n = leaves.GetCount();
        if (b == 1 || (b == 2 && symbols >= (uint64_t(1) << 14))) {
            dense.assign(size_t(1) << (8 * b), Code());
            for (int i = 0; i < n; i++) {
                DHuffmanNode *l = leaves[i];
                dense[l->GetBlock()] = Code{l->GetBitSequence(), l->GetBitLength()};
            }
            return;
        }
        size_t cap = 16;
        while (cap < size_t(n) * 2)
            cap *= 2;
        mask = cap - 1;
        keys.assign(cap, 0);
        slots.assign(cap, -1);
        codes.resize(n);
        for (int i = 0; i < n; i++) {
            DHuffmanNode *l = leaves[i];
            codes[i] = Code{l->GetBitSequence(), l->GetBitLength()};
            size_t h = Hash(l->GetBlock());
            while (slots[h] >= 0)
                h = (h + 1) & mask;
            keys[h] = l->GetBlock();
            slots[h] = i;
        }
    }
    Code const &Find(uint32_t sym) const {
        if (!dense.empty()) return dense[sym];
        size_t h = Hash(sym);
        while (keys[h] != sym || slots[h] < 0)
            h = (h + 1) & mask;
        return codes[slots[h]];
    }

private:
    size_t Hash(uint32_t v) const { return (uint64_t(v) * 0x9E3779B97F4A7C15ull >> 20) & mask; }
    std::vector<Code> dense;
    std::vector<uint32_t> keys;
    std::vector<int32_t> slots;
    std::vector<Code> codes;
    size_t mask = 0;
};

// Packs bits most significant first into little-endian 32-bit words.
class BitWriter {
public:
    explicit BitWriter(std::vector<unsigned char> &o) : out(o) {}
    inline void Put(uint32_t code, int len) {
        acc = (acc << len) | code;
        n += len;
        if (n >= 32) {
            n -= 32;
            PutU32(out, uint32_t(acc >> n));
        }
    }
    void Flush() {
        if (n > 0) PutU32(out, uint32_t(acc << (32 - n)));
        n = 0;
        acc = 0;
    }

private:
    std::vector<unsigned char> &out;
    uint64_t acc = 0;
    int n = 0;
};

// Reads from the caller's stream. Seekable streams are read ahead in blocks and
// wound back to the exact end of the stream afterwards, so the caller goes on
// reading right after it; other streams are read only as far as needed.
class ByteReader {
public:
    explicit ByteReader(FILE *f) : file(f) {
        long at = ftell(f);
        seekable = at >= 0 && fseek(f, at, SEEK_SET) == 0;
        if (seekable && fseek(f, 0, SEEK_END) == 0) {
            long last = ftell(f);
            if (last >= at) length = last - at;
        }
        if (seekable && fseek(f, at, SEEK_SET) != 0) {
            seekable = false;
            length = -1;
        }
    }
    ~ByteReader() { Finish(); }

    bool Read(void *dst, size_t n) {
        if (end - pos < n && !Fill(n)) return false;
        memcpy(dst, buf.data() + pos, n);
        pos += n;
        return true;
    }
    bool U32(uint32_t &v) {
        if (end - pos < 4 && !Fill(4)) return false;
        v = Load32(buf.data() + pos);
        pos += 4;
        return true;
    }
    // The buffered bytes not yet taken, for the bit reader to take directly;
    // it never touches the file through them, so a stream that cannot be
    // read ahead is never read past what is needed.
    const unsigned char *Cursor() const { return buf.data() + pos; }
    const unsigned char *Limit() const { return buf.data() + end; }
    void SetCursor(const unsigned char *at) { pos = size_t(at - buf.data()); }
    void Finish() {
        if (seekable && end > pos) fseek(file, -static_cast<long>(end - pos), SEEK_CUR);
        pos = end = 0;
    }

    static uint32_t Load32(const unsigned char *p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    const unsigned char *Base() const { return buf.data(); }
    // The stream offset of Base(): addresses that survive a refill.
    uint64_t Origin() const { return origin; }
    // Bytes of the file not yet taken, or -1 when the stream cannot tell.
    long long Remaining() const {
        return length < 0 ? -1 : length - fetched + static_cast<long long>(end - pos);
    }

private:
    bool Fill(size_t need) {
        // The last History bytes already taken stay in the buffer, so that
        // segments can still be compared with recent ones after a refill.
        size_t const keep = pos > History ? pos - History : 0;
        size_t have = end - pos;
        if (keep > 0) {
            memmove(buf.data(), buf.data() + keep, end - keep);
            origin += keep;
            pos -= keep;
            end -= keep;
        }
        size_t ahead = seekable ? std::max<size_t>(need, 1 << 16) : need;
        // No further than the file goes: a short stream gets a short buffer.
        if (length >= 0) {
            size_t const left = size_t(length - fetched) + have;
            ahead = std::max(need, std::min(ahead, left));
        }
        size_t want = pos + ahead;
        if (buf.size() < want) buf.resize(want);
        size_t got = fread(buf.data() + end, 1, want - pos - have, file);
        end += got;
        fetched += static_cast<long long>(got);
        return end - pos >= need;
    }

    static constexpr size_t History = 1 << 16;

    FILE *file;
    bool seekable;
    std::vector<unsigned char> buf;
    size_t pos = 0, end = 0;
    uint64_t origin = 0;
    long long length = -1; // from the starting position to the end of the file
    long long fetched = 0; // read from the file so far
};

// The fewest stream bytes that can code s symbols in segments of r: a flag
// bit per segment, then a bit per symbol or, where runs are on, one run token
// (token bit, e-bit count, a one-bit code) for the whole segment.
uint64_t MinItemBytes(uint32_t s, uint32_t r, int e) {
    uint64_t perSegment = 1 + (e <= 16 ? std::min<uint64_t>(r, uint64_t(e) + 2) : r);
    return (uint64_t(s / r) * perSegment + 31) / 32 * 4;
}

// Decoding trie built from the stream's code table, with lookup tables over it.
struct DecodeTables {
    struct Node {
        int32_t child[2] = {-1, -1};
        uint32_t symbol = 0;
        bool leaf = false;
    };
    enum Kind : uint8_t { Leaf, Invalid, Sub, Walk };
    // A leaf entry holds count symbols packed b bytes apart in value, len bits
    // in all; the first alone takes need bits. Other kinds have len 0xFF so a
    // single length test sends them to the slow path; need is then the bits
    // that decide the entry (the depth of a missing child, or the table width),
    // and a Sub entry keeps its table's width in count. One word per entry, so
    // a lookup is one load: bits 0-7 len, 8-15 count, 16-23 need, 24-31 kind,
    // 32-63 value. The length is the low byte so the hot loop shifts by the
    // loaded word as it is.
    class Entry {
    public:
        uint64_t w = 0xFF | uint64_t(1) << 16 | uint64_t(Invalid) << 24;

        int Len() const { return int(w & 0xFF); }
        int Count() const { return int((w >> 8) & 0xFF); }
        int Need() const { return int((w >> 16) & 0xFF); }
        Kind GetKind() const { return Kind((w >> 24) & 0xFF); }
        uint32_t Value() const { return uint32_t(w >> 32); }
        void SetLen(int v) { Put(0, uint32_t(v)); }
        void SetCount(int v) { Put(8, uint32_t(v)); }
        void SetNeed(int v) { Put(16, uint32_t(v)); }
        void SetKind(Kind v) { Put(24, uint32_t(v)); }
        void SetValue(uint32_t v) { w = (w & 0xFFFFFFFFu) | uint64_t(v) << 32; }

    private:
        void Put(int at, uint32_t v) {
            w = (w & ~(uint64_t(0xFF) << at)) | uint64_t(v & 0xFF) << at;
        }
    };

    // Wide enough that most codes of typical tile and map data resolve in one
    // lookup, often several to a lookup; small enough (16 KiB) to stay in L1.
    static constexpr int PrimaryBitsMax = 11;
    static constexpr int SubBitsMax = 8;

    std::vector<Node> nodes;
    size_t nodeLimit = 0;
    int maxLen = 0;
    int k = 0;
    std::vector<Entry> primary;
    std::vector<Entry> sub;

    // Adds one code; false when the table stops being a prefix code.
    bool Insert(uint32_t code, int len, uint32_t symbol) {
        int32_t at = 0;
        for (int i = len - 1; i >= 0; i--) {
            if (nodes[at].leaf) return false;
            int bit = (code >> i) & 1;
            int32_t next = nodes[at].child[bit];
            if (next < 0) {
                if (nodes.size() >= nodeLimit) return false;
                next = static_cast<int32_t>(nodes.size());
                nodes.emplace_back();
                nodes[at].child[bit] = next;
            }
            at = next;
        }
        Node &n = nodes[at];
        if (n.leaf || n.child[0] >= 0 || n.child[1] >= 0) return false;
        n.leaf = true;
        n.symbol = symbol;
        if (len > maxLen) maxLen = len;
        return true;
    }

    // Fills table[base .. base + 2^bits) from node, depth levels below it.
    void Fill(std::vector<Entry> &table, size_t base, int bits, int32_t node, int depth,
              uint32_t prefix, bool allowSub) {
        Node const &n = nodes[node];
        size_t span = size_t(1) << (bits - depth);
        size_t first = base + (size_t(prefix) << (bits - depth));
        Entry e;
        if (n.leaf) {
            e.SetKind(Leaf);
            e.SetValue(n.symbol);
            e.SetLen(depth);
            e.SetNeed(depth);
            e.SetCount(1);
        } else if (depth == bits) {
            e.SetKind(Walk);
            e.SetValue(uint32_t(node));
            e.SetNeed(bits);
            if (allowSub) {
                int sb = std::clamp(maxLen - k, 1, SubBitsMax);
                size_t off = sub.size();
                sub.resize(off + (size_t(1) << sb));
                Fill(sub, off, sb, node, 0, 0, false);
                e.SetKind(Sub);
                e.SetValue(uint32_t(off));
                e.SetCount(sb);
            }
        } else {
            for (int bit = 0; bit < 2; bit++) {
                uint32_t p = (prefix << 1) | uint32_t(bit);
                if (n.child[bit] >= 0) {
                    Fill(table, base, bits, n.child[bit], depth + 1, p, allowSub);
                } else {
                    Entry bad;
                    bad.SetNeed(depth + 1);
                    size_t s = size_t(1) << (bits - depth - 1);
                    size_t f = base + (size_t(p) << (bits - depth - 1));
                    std::fill(table.begin() + f, table.begin() + f + s, bad);
                }
            }
            return;
        }
        std::fill(table.begin() + first, table.begin() + first + span, e);
    }

    // b: symbol size. Codes short enough are chained into one entry, as many
    // as fit in the table width and in four bytes of symbols.
    void Build(int b) {
        k = std::clamp(maxLen, 1, PrimaryBitsMax);
        // Short codes: widen the table so that several of them share a lookup.
        if (b <= 2) k = PrimaryBitsMax;
        primary.assign(size_t(1) << k, Entry());
        sub.clear();
        Fill(primary, 0, k, 0, 0, 0, true);
        int perEntry = 4 / b;
        if (perEntry < 2) return;
        std::vector<Entry> single = primary;
        uint32_t mask = (uint32_t(1) << k) - 1;
        for (uint32_t i = 0; i <= mask; i++) {
            Entry &e = primary[i];
            if (e.GetKind() != Leaf) continue;
            int used = e.Len();
            for (int n = 1; n < perEntry; n++) {
                Entry const &f = single[(i << used) & mask];
                if (f.GetKind() != Leaf || used + f.Len() > k) break;
                e.SetValue(e.Value() | f.Value() << (8 * b * n));
                used += f.Len();
                e.SetCount(n + 1);
            }
            e.SetLen(used);
        }
    }
};

#if defined(__GNUC__)
#define DG_HOT inline __attribute__((always_inline))
#define DG_COLD __attribute__((noinline))
#define DG_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define DG_HOT inline
#define DG_COLD
#define DG_LIKELY(x) (x)
#endif

// Reads coded bits, most significant first, from a 64-bit buffer whose unread
// bits sit at the top. Words are taken ahead from what the byte reader already
// holds and given back at the end of the item, so the stream still ends
// exactly where the encoder stopped; the file itself is read only for bits
// that are needed. One reader serves one item and lives in registers: the
// rare paths work on a copy, so its address never escapes.
class BitReader {
public:
    explicit BitReader(ByteReader &r) : rd(&r) { Sync(); }

    // Ends the item: the rest of its last word is padding, and a whole word
    // taken ahead belongs to whatever follows.
    void Finish() { rd->SetCursor(cur - size_t(count / 32) * 4); }

    // Tops the buffer up to at least 32 bits when a word is at hand.
    DG_HOT void Top() {
        if (count < 32 && lim - cur >= 4) {
            Push(ByteReader::Load32(cur));
            cur += 4;
        }
    }
    DG_HOT bool Bits(int n, uint32_t &v) {
        Top();
        if (count < n && !Cold([n](BitReader &c) { return c.Need(n); })) return false;
        v = Peek(n);
        Skip(n);
        return true;
    }
    DG_HOT uint32_t Peek(int n) const { return uint32_t(bits >> (64 - n)); }
    DG_HOT size_t Index(int shift) const { return size_t(bits >> shift); }
    DG_HOT void Skip(int n) {
        bits <<= n;
        count -= n;
    }
    DG_HOT int Count() const { return count; }
    // Bits taken so far in this item.
    DG_HOT uint64_t Position() const { return taken * 32 - uint64_t(count); }

    // The next 32 bits, when that many are at hand.
    DG_HOT bool Peek32(uint32_t &v) {
        Top();
        if (count < 32) return false;
        v = Peek(32);
        return true;
    }
    // The stream offset of the word holding bit q of this item.
    DG_HOT uint64_t WordOffset(uint64_t q) const {
        return rd->Origin() + uint64_t(cur - rd->Base()) - 4 * taken + 4 * (q / 32);
    }
    // Whether the n bits from bit q of this item repeat the n bits that start
    // at bit shift of the word at stream offset word, every word involved
    // being at hand; false otherwise. Static, on a copy of the reader, so
    // that the reader's own address never escapes and it stays in registers.
    DG_COLD static bool RepeatsAt(BitReader const br, uint64_t word, uint32_t shift, uint64_t q,
                                  uint64_t n) {
        return br.RepeatsAtImpl(word, shift, q, n);
    }
    DG_HOT bool RepeatsAtImpl(uint64_t word, uint32_t shift, uint64_t q, uint64_t n) const {
        uint64_t const origin = rd->Origin();
        uint64_t const last = (q + n - 1) / 32 + 2; // extraction reads two on
        if (word < origin || n == 0) return false;
        if (last >= taken && last - taken >= uint64_t(lim - cur) / 4) return false;
        const unsigned char *const a = rd->Base() + (word - origin);
        if (uint64_t(lim - a) / 4 < (shift + n - 1) / 32 + 3) return false;
        const unsigned char *const b = cur - 4 * ptrdiff_t(taken) + 4 * ptrdiff_t(q / 32);
        for (uint64_t k = 0; k < n; k += 64) {
            uint64_t x = Get64At(a, shift + k) ^ Get64At(b, q % 32 + k);
            if (n - k < 64) x >>= 64 - (n - k);
            if (x) return false;
        }
        return true;
    }
    // Skips n bits, all of whose words are at hand (as RepeatsAt found).
    void SkipAhead(uint64_t n) {
        if (n <= uint64_t(count)) {
            Skip(int(n));
            return;
        }
        n -= uint64_t(count);
        bits = 0;
        count = 0;
        cur += 4 * size_t(n / 32);
        taken += n / 32;
        if (n % 32) {
            Push(ByteReader::Load32(cur));
            cur += 4;
            Skip(int(n % 32));
        }
    }
    // Skips the number of bits in the low six bits of len, which the caller
    // has checked against Count().
    DG_HOT void SkipLow6(uint64_t len) {
        bits <<= (len & 63);
        count -= int(len & 63);
    }
    // Whether RefillAhead may read its word.
    DG_HOT bool CanRefill() const { return lim - cur >= 4; }
    // Takes one word when fewer than 32 bits are left, without a branch:
    // whether one is taken depends on the data, so a branch would often be
    // mispredicted. The word only fills bits below the unread ones, so a
    // table index taken before it stays valid.
    DG_HOT void RefillAhead() {
        uint32_t const need = count < 32 ? 1u : 0u;
        uint64_t const w = ByteReader::Load32(cur) & (uint64_t(0) - need);
        bits |= w << ((32 - count) & 63);
        count += int(32 * need);
        cur += 4 * need;
        taken += need;
    }

    // One symbol; firstMask keeps the first of an entry's symbols.
    DG_HOT bool Symbol(DecodeTables const &t, uint32_t firstMask, uint32_t &sym) {
        Top();
        DecodeTables::Entry e = t.primary[Peek(t.k)];
        if (DG_LIKELY(e.GetKind() == DecodeTables::Leaf && e.Need() <= count)) {
            Skip(e.Need());
            sym = e.Value() & firstMask;
            return true;
        }
        return SymbolSlow(t, firstMask, sym);
    }
    DG_HOT bool SymbolSlow(DecodeTables const &t, uint32_t firstMask, uint32_t &sym) {
        uint32_t v = 0;
        bool ok = Cold([&](BitReader &c) { return c.SlowSymbol(t, firstMask, v); });
        sym = v;
        return ok;
    }

private:
    // The 64 bits from bit q counted from the word at w.
    static uint64_t Get64At(const unsigned char *w, uint64_t q) {
        w += 4 * (q / 32);
        uint64_t const two = uint64_t(ByteReader::Load32(w)) << 32 | ByteReader::Load32(w + 4);
        uint64_t const third = ByteReader::Load32(w + 8);
        int const s = int(q % 32);
        return s ? two << s | third >> (32 - s) : two;
    }

    template <class F> DG_HOT bool Cold(F f) {
        BitReader c = *this;
        bool ok = CallCold(c, f);
        *this = c;
        return ok;
    }
    template <class F> DG_COLD static bool CallCold(BitReader &c, F &f) { return f(c); }

    DG_HOT void Push(uint32_t w) {
        bits |= uint64_t(w) << (32 - count);
        count += 32;
        taken++;
    }
    void Sync() {
        cur = rd->Cursor();
        lim = rd->Limit();
    }
    // Makes at least n (at most 32) bits available, reading the file if needed.
    bool Need(int n) {
        rd->SetCursor(cur);
        while (count < n) {
            uint32_t w;
            if (!rd->U32(w)) return false;
            Push(w);
        }
        Sync();
        return true;
    }
    bool SlowBit(uint32_t &v) {
        Top();
        if (count < 1 && !Need(1)) return false;
        v = Peek(1);
        Skip(1);
        return true;
    }
    bool SlowSymbol(DecodeTables const &t, uint32_t firstMask, uint32_t &sym) {
        Top();
        DecodeTables::Entry const *e;
        for (;;) {
            e = &t.primary[Peek(t.k)];
            if (e->Need() <= count) break;
            if (!Need(e->Need())) return false;
        }
        if (e->GetKind() == DecodeTables::Leaf) {
            Skip(e->Need());
            sym = e->Value() & firstMask;
            return true;
        }
        if (e->GetKind() == DecodeTables::Invalid) return false;
        Skip(e->Need());
        if (e->GetKind() == DecodeTables::Sub) {
            size_t off = e->Value();
            int sb = e->Count();
            Top();
            for (;;) {
                e = &t.sub[off + Peek(sb)];
                if (e->Need() <= count) break;
                if (!Need(e->Need())) return false;
            }
            if (e->GetKind() == DecodeTables::Leaf) {
                Skip(e->Need());
                sym = e->Value();
                return true;
            }
            if (e->GetKind() == DecodeTables::Invalid) return false;
            Skip(e->Need());
        }
        // Codes longer than the tables reach: finish the walk bit by bit.
        int32_t node = static_cast<int32_t>(e->Value());
        while (!t.nodes[node].leaf) {
            uint32_t bit;
            if (!SlowBit(bit)) return false;
            node = t.nodes[node].child[bit];
            if (node < 0) return false;
        }
        sym = t.nodes[node].symbol;
        return true;
    }

    ByteReader *rd;
    const unsigned char *cur = nullptr, *lim = nullptr; // buffered words not yet taken
    uint64_t bits = 0;                                  // unread bits at the top, zeros below them
    int count = 0;                                      // unread bits, 0 to 63
    uint64_t taken = 0;                                 // words taken in this item
};

template <int B> DG_HOT void Store(unsigned char *p, uint32_t v) {
    if constexpr (B == 4 && std::endian::native == std::endian::little) {
        memcpy(p, &v, 4);
        return;
    }
    p[0] = uint8_t(v);
    if (B > 1) p[1] = uint8_t(v >> 8);
    if (B > 2) p[2] = uint8_t(v >> 16);
    if (B > 3) p[3] = uint8_t(v >> 24);
}

// One segment into p, which it advances.
template <int B>
DG_HOT bool DecodeSegment(BitReader &br, DecodeTables const &t, unsigned char *&p, size_t segBytes,
                          int e) {
    constexpr uint32_t firstMask = B == 1 ? 0xFFu : (B == 2 ? 0xFFFFu : 0xFFFFFFFFu);
    DecodeTables::Entry const *const primary = t.primary.data();
    int const shift = 64 - t.k;
    uint32_t sym;
    uint32_t flag;
    if (!br.Bits(1, flag)) return false;
    unsigned char *const segEnd = p + segBytes;
    if (!flag) {
        // While four bytes of the segment are left, each lookup stores its
        // whole entry at once: up to four bytes of symbols, all of which
        // belong to this segment, a tail past them being overwritten next.
        // With at least 32 bits at hand a leaf entry (at most PrimaryBitsMax
        // bits) always fits, and the next index is read before the refill,
        // so the loop carries only load, shift, shift from one lookup to the
        // next. Entries that are not leaves go the slow way.
        while (segEnd - p >= 4) {
            br.Top();
            if (br.Count() >= 32) {
                size_t index = br.Index(shift);
                bool leaf;
                for (;;) {
                    // The entry as one word: length in the low byte, so the
                    // shift takes it straight from the load.
                    uint64_t const en = primary[index].w;
                    leaf = int(en & 0xFF) <= 32;
                    if (!DG_LIKELY(leaf)) break;
                    br.SkipLow6(en);
                    Store<4>(p, uint32_t(en >> 32));
                    p += size_t((en >> 8) & 0xFF) * B;
                    if (segEnd - p < 4 || !br.CanRefill()) break;
                    index = br.Index(shift); // at least 21 bits left: a whole index
                    br.RefillAhead();
                }
                if (leaf) continue;
            }
            if (!br.SymbolSlow(t, firstMask, sym)) return false;
            Store<B>(p, sym);
            p += B;
        }
        for (; p < segEnd; p += B) {
            if (!br.Symbol(t, firstMask, sym)) return false;
            Store<B>(p, sym);
        }
        return true;
    }
    if (e > 16) return false;
    while (p < segEnd) {
        uint32_t token, n = 1;
        if (!br.Bits(1, token)) return false;
        if (token && !br.Bits(e, n)) return false;
        // A run is never empty and never crosses its segment.
        if (n == 0 || n > size_t(segEnd - p) / B) return false;
        if (!br.Symbol(t, firstMask, sym)) return false;
        if (B == 1) {
            memset(p, int(sym), n);
            p += n;
        } else {
            for (uint32_t i = 0; i < n; i++, p += B)
                Store<B>(p, sym);
        }
    }
    return true;
}

// Segments decoded lately, found by their first 32 coded bits: tile art
// repeats rows of earlier tiles too, and a segment whose bits repeat one of
// these decodes to its bytes, which are copied instead. Only for outputs that
// stay as decoded, i.e. items whose buffers do not overlap.
struct SegmentDictionary {
    static constexpr int MinBits = 6, MaxBits = 12;
    struct Slot {
        uint64_t word = 0; // stream offset of the word holding the first bit
        const unsigned char *out = nullptr;
        uint32_t nbits = 0, segBytes = 0, key = 0, shift = 0;
    };
    std::vector<Slot> slots; // made at the first segment worth remembering
    int bits = 0;
    size_t lookups = 0;

    // Starts small and grows with the segments seen, so that a short stream
    // does not pay for a table sized for a large one.
    Slot *Find(uint32_t key) {
        if (slots.empty()) {
            bits = MinBits;
            slots.resize(size_t(1) << bits);
        } else if (bits < MaxBits && ++lookups > slots.size()) {
            Grow();
        }
        return &slots[Index(key)];
    }

private:
    size_t Index(uint32_t key) const {
        return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    }
    void Grow() {
        std::vector<Slot> old(size_t(1) << std::min(bits + 2, MaxBits));
        old.swap(slots);
        bits = std::min(bits + 2, MaxBits);
        lookups = 0;
        for (Slot const &s : old)
            if (s.out) slots[Index(s.key)] = s;
    }
};

template <int B>
bool DecodeItem(ByteReader &rd, DecodeTables const &t, unsigned char *out, uint32_t s, uint32_t r,
                int e, SegmentDictionary *dict) {
    BitReader br(rd);
    unsigned char *p = out;
    unsigned char *const end = out + size_t(s) * B;
    size_t const segBytes = size_t(r) * B;
    // Tile art repeats whole rows. A segment whose coded bits repeat those of
    // the segment before decodes to the same symbols, so its bytes are copied
    // instead: the decoder reads exactly the bits it needs, so equal bits
    // give equal symbols and an equal length. Short segments are not worth
    // the comparison.
    bool const memo = segBytes >= 16;
    uint64_t prevBits = 0; // length of the segment before, 0 when it is not to be repeated
    while (p < end) {
        uint64_t const start = br.Position();
        // The segment before is the likeliest repeat: checked inline.
        if (prevBits && br.RepeatsAtImpl(br.WordOffset(start - prevBits),
                                         uint32_t((start - prevBits) % 32), start, prevBits)) {
            memcpy(p, p - segBytes, segBytes);
            p += segBytes;
            br.SkipAhead(prevBits);
            continue;
        }
        SegmentDictionary::Slot *slot = nullptr;
        uint32_t key = 0;
        if (dict && memo && segBytes <= UINT32_MAX && br.Peek32(key)) {
            slot = dict->Find(key);
            if (slot->key == key && slot->segBytes == segBytes && slot->out &&
                BitReader::RepeatsAt(br, slot->word, slot->shift, start, slot->nbits)) {
                memcpy(p, slot->out, segBytes);
                prevBits = slot->nbits;
                br.SkipAhead(prevBits);
                // The nearer copy stays at hand longer.
                slot->word = br.WordOffset(start);
                slot->shift = uint32_t(start % 32);
                slot->out = p;
                p += segBytes;
                continue;
            }
        }
        unsigned char *const segStart = p;
        if (!DecodeSegment<B>(br, t, p, segBytes, e)) return false;
        if (memo) prevBits = br.Position() - start;
        if (slot && prevBits <= UINT32_MAX) {
            slot->word = br.WordOffset(start);
            slot->shift = uint32_t(start % 32);
            slot->out = segStart;
            slot->nbits = uint32_t(prevBits);
            slot->segBytes = uint32_t(segBytes);
            slot->key = key;
        }
    }
    br.Finish();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// DHuffman

void DHuffman::ItemList::Reallocate(int oldCapacity, int newCapacity) {
    if (newCapacity > oldCapacity && oldCapacity <= (1 << 28)) {
        int const step = GetGrowBy();
        int const doubled = (oldCapacity * 2 + step - 1) / step * step;
        if (doubled > newCapacity) newCapacity = doubled;
    }
    DTVectorP<DHuffmanData *>::Reallocate(oldCapacity, newCapacity);
}

DHuffman::DHuffman(DHuffmanBlockSize bs)
    : blockSize(bs), items(4, 1, 0), file(nullptr), bitsSaved(0), badData(false),
      codeList(256, 0, 2), root(nullptr) {
    codeList.SetComparator(DTCompareFunc(&DHuffmanNode::SortByBlock));
}

DHuffman::~DHuffman() {
    ClearTree();
}

void DHuffman::ClearTree() {
    codeList.Clear();
    delete root;
    root = nullptr;
}

void DHuffman::UseFile(FILE *f) {
    file = f;
}

void DHuffman::UseData(char *buffer, int size, int segmentLength) {
    if (size < 0 || (size > 0 && !buffer)) {
        // Remembered so that the whole encode or decode fails instead of
        // silently dropping one item and shifting every later one.
        badData = true;
        return;
    }
    DHuffmanData *d = new (std::nothrow) DHuffmanData(
        reinterpret_cast<unsigned char *>(buffer), static_cast<unsigned int>(size), segmentLength);
    if (!d || items.Add(d) == items.GetNullItem()) {
        delete d;
        badData = true;
    }
}

DHuffmanDataItem *DHuffman::GetDataItem(int index) {
    if (index < 0 || index >= items.GetCount()) return *items.GetNullItem();
    return items[index];
}

void DHuffman::FreeAllDataItems() {
    for (int i = 0; i < items.GetCount(); i++) {
        DHuffmanData *d = items[i];
        if (d->ownsBuffer) {
            delete[] d->buffer;
            d->buffer = nullptr;
            d->size = 0;
            d->ownsBuffer = false;
        }
    }
}

void DHuffman::DropCreatedItems() {
    FreeAllDataItems();
    items.Clear();
}

bool DHuffman::BuildTree(int b) {
    ClearTree();
    int count = items.GetCount();
    if (count == 0 || b < 1 || b > 4 || badData) return false;
    for (int i = 0; i < count; i++) {
        DHuffmanData *d = items[i];
        if (d->segmentLength < 1) return false;
        if (d->size % b != 0) return false;
        if ((d->size / b) % unsigned(d->segmentLength) != 0) return false;
    }

    // Count every symbol value, per item and over all items.
    std::vector<std::pair<uint32_t, uint32_t>> totals; // (symbol, count)
    std::vector<std::pair<uint32_t, uint32_t>> local;
    std::vector<uint32_t> dense;
    std::vector<uint32_t> touched;
    std::vector<uint32_t> syms;
    // A table of every 16-bit value costs 256 KiB to clear: worth it only
    // for data of about that size; less is sorted, which counts alike.
    uint64_t symbols = 0;
    for (int i = 0; i < count; i++)
        symbols += items[i]->size / b;
    bool const useDense = b == 1 || (b == 2 && symbols >= (uint64_t(1) << 14));
    if (useDense) dense.assign(size_t(1) << (8 * b), 0);
    for (int i = 0; i < count; i++) {
        DHuffmanData *d = items[i];
        unsigned int s = d->size / b;
        local.clear();
        if (useDense) {
            touched.clear();
            for (unsigned int j = 0; j < s; j++) {
                uint32_t v = SymbolAt(d->buffer + size_t(j) * b, b);
                if (dense[v]++ == 0) touched.push_back(v);
            }
            std::sort(touched.begin(), touched.end());
            for (uint32_t v : touched) {
                local.push_back({v, dense[v]});
                dense[v] = 0;
            }
        } else {
            syms.resize(s);
            for (unsigned int j = 0; j < s; j++)
                syms[j] = SymbolAt(d->buffer + size_t(j) * b, b);
            std::sort(syms.begin(), syms.end());
            for (size_t j = 0; j < syms.size();) {
                size_t e = j;
                while (e < syms.size() && syms[e] == syms[j])
                    e++;
                local.push_back({syms[j], uint32_t(e - j)});
                j = e;
            }
        }
        DTVector<DHuffmanDataCount> &bc = d->blockCounts;
        bc.Clear();
        if (!local.empty() && bc.SetCount(static_cast<int>(local.size()))) {
            for (size_t j = 0; j < local.size(); j++)
                bc[int(j)] = DHuffmanDataCount(local[j].first, local[j].second);
        }
        totals.insert(totals.end(), local.begin(), local.end());
    }
    std::sort(totals.begin(), totals.end());
    std::vector<DHuffmanNode *> leaves;
    for (size_t j = 0; j < totals.size();) {
        size_t e = j;
        uint32_t sum = 0;
        while (e < totals.size() && totals[e].first == totals[j].first)
            sum += totals[e++].second;
        DHuffmanNode *n = new DHuffmanNode(totals[j].first);
        n->SetProbability(sum);
        leaves.push_back(n);
        j = e;
    }
    if (leaves.empty()) return false;
    if (leaves.size() > MaxCodes) {
        for (DHuffmanNode *n : leaves)
            delete n;
        return false;
    }

    // Highest probability first; equal probabilities in descending symbol order.
    std::sort(leaves.begin(), leaves.end(), [](DHuffmanNode *a, DHuffmanNode *b) {
        if (a->GetProbability() != b->GetProbability())
            return a->GetProbability() > b->GetProbability();
        return a->GetBlock() > b->GetBlock();
    });

    // Merging always takes the two nodes at the low end of that list, and a new
    // inner node is placed after every node of larger or equal probability. So
    // among equal probabilities the newest inner node goes first, then older
    // inner nodes, then leaves. Inner nodes appear in non-decreasing probability,
    // which lets a queue of equal-probability groups replace the sorted list.
    struct Group {
        unsigned int prob;
        std::vector<DHuffmanNode *> nodes;
    };
    std::deque<Group> inner;
    size_t leafEnd = leaves.size();
    size_t remaining = leaves.size();
    auto pop = [&]() -> DHuffmanNode * {
        bool useInner =
            !inner.empty() &&
            (leafEnd == 0 || inner.front().prob <= leaves[leafEnd - 1]->GetProbability());
        if (useInner) {
            Group &g = inner.front();
            DHuffmanNode *n = g.nodes.back();
            g.nodes.pop_back();
            if (g.nodes.empty()) inner.pop_front();
            return n;
        }
        return leaves[--leafEnd];
    };
    while (remaining > 1) {
        DHuffmanNode *l = pop();
        DHuffmanNode *r = pop();
        DHuffmanNode *n = new DHuffmanNode();
        n->AssignChildren(l, r);
        if (!inner.empty() && inner.back().prob == n->GetProbability())
            inner.back().nodes.push_back(n);
        else
            inner.push_back(Group{n->GetProbability(), {n}});
        remaining--;
    }
    root = leafEnd > 0 ? leaves[0] : inner.front().nodes.back();

    bool ok;
    if (root->IsLeaf()) {
        // A lone symbol still needs a code the decoder can walk: one bit, 0.
        root->SetBitSequence(0, 1);
        ok = true;
    } else {
        ok = root->AssignBits(0, 0);
    }
    if (!ok) {
        ClearTree();
        return false;
    }

    std::sort(leaves.begin(), leaves.end(),
              [](DHuffmanNode *a, DHuffmanNode *b) { return a->GetBlock() > b->GetBlock(); });
    if (!codeList.SetCount(static_cast<int>(leaves.size()))) {
        ClearTree();
        return false;
    }
    for (size_t j = 0; j < leaves.size(); j++)
        codeList[int(j)] = leaves[j];
    return true;
}

bool DHuffman::EncodeAttempt(int b, std::vector<unsigned char> &out) {
    bitsSaved = 0;
    out.clear();
    if (!BuildTree(b)) return false;
    int c = codeList.GetCount();

    PutU32(out, HufSig);
    out.push_back(uint8_t(b));
    PutU32(out, uint32_t(c));
    uint32_t plainBits = 0;
    uint64_t symbols = 0;
    for (int i = 0; i < c; i++) {
        DHuffmanNode *l = codeList[i];
        uint32_t v = l->GetBlock();
        for (int j = 0; j < b; j++)
            out.push_back(uint8_t(v >> (8 * j)));
        int len = l->GetBitLength();
        out.push_back(uint8_t(len));
        uint32_t code = l->GetBitSequence();
        for (int j = 0; j < (len + 7) / 8; j++)
            out.push_back(uint8_t(code >> (8 * j)));
        plainBits += l->GetProbability() * uint32_t(len);
        symbols += l->GetProbability();
    }
    PutU32(out, plainBits);
    PutU32(out, uint32_t(items.GetCount()));

    SymbolCoder coder;
    coder.Build(b, codeList, symbols);
    BitWriter bw(out);
    std::vector<uint32_t> segSyms;
    std::vector<Code> segCodes;
    for (int i = 0; i < items.GetCount(); i++) {
        DHuffmanData *d = items[i];
        uint32_t s = d->size / b;
        uint32_t r = uint32_t(d->segmentLength);
        PutU32(out, s);
        PutU32(out, r);
        if (s == 0) continue;
        int e = RunCountWidth(r);
        bool rle = e <= 16;
        segSyms.resize(r);
        segCodes.resize(r);
        for (uint32_t k = 0; k < s; k += r) {
            uint32_t plain = 0, runs = 0;
            for (uint32_t j = 0; j < r; j++) {
                segSyms[j] = SymbolAt(d->buffer + size_t(k + j) * b, b);
                segCodes[j] = coder.Find(segSyms[j]);
                plain += segCodes[j].len;
            }
            if (rle) {
                for (uint32_t j = 0; j < r;) {
                    uint32_t n = 1;
                    while (j + n < r && segSyms[j + n] == segSyms[j])
                        n++;
                    uint32_t len = segCodes[j].len;
                    uint32_t token = len + e + 1, singles = (len + 1) * n;
                    runs += token < singles ? token : singles;
                    j += n;
                }
            }
            if (rle && runs < plain) {
                bitsSaved += plain - runs;
                bw.Put(1, 1);
                for (uint32_t j = 0; j < r;) {
                    uint32_t n = 1;
                    while (j + n < r && segSyms[j + n] == segSyms[j])
                        n++;
                    Code const &cd = segCodes[j];
                    if (uint32_t(cd.len) + e + 1 < (uint32_t(cd.len) + 1) * n) {
                        bw.Put(1, 1);
                        bw.Put(n, e);
                        bw.Put(cd.bits, cd.len);
                    } else {
                        for (uint32_t m = 0; m < n; m++) {
                            bw.Put(0, 1);
                            bw.Put(cd.bits, cd.len);
                        }
                    }
                    j += n;
                }
            } else {
                bw.Put(0, 1);
                for (uint32_t j = 0; j < r; j++)
                    bw.Put(segCodes[j].bits, segCodes[j].len);
            }
        }
        bw.Flush();
    }
    return true;
}

bool DHuffman::EncodeAttempt(int b, FILE *f) {
    if (!f) return false;
    std::vector<unsigned char> out;
    if (!EncodeAttempt(b, out)) return false;
    return fwrite(out.data(), 1, out.size(), f) == out.size();
}

bool DHuffman::EncodeData() {
    try {
        if (items.GetCount() == 0 || !file || badData) return false;
        if (blockSize >= 1 && blockSize <= 4) return EncodeAttempt(int(blockSize), file);
        // Each trial stream is built in memory; the smallest is written, the
        // smaller symbol size winning a tie.
        std::vector<unsigned char> best, trial;
        for (int b = 1; b <= 4; b++) {
            if (!EncodeAttempt(b, trial)) continue;
            if (best.empty() || trial.size() < best.size()) best.swap(trial);
        }
        if (best.empty()) return false;
        return fwrite(best.data(), 1, best.size(), file) == best.size();
    } catch (std::bad_alloc const &) {
        return false;
    }
}

bool DHuffman::ItemsOverlap() {
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    spans.reserve(size_t(items.GetCount()));
    for (int i = 0; i < items.GetCount(); i++)
        if (items[i]->size > 0) {
            auto const at = reinterpret_cast<uintptr_t>(items[i]->buffer);
            spans.emplace_back(at, at + items[i]->size);
        }
    std::sort(spans.begin(), spans.end());
    uintptr_t reach = 0;
    for (auto const &[from, to] : spans) {
        if (from < reach) return true;
        reach = std::max(reach, to);
    }
    return false;
}

bool DHuffman::DecodeData() {
    try {
        if (!file || badData) return false;
        bool registered = items.GetCount() > 0;
        ByteReader rd(file);
        auto fail = [&]() {
            DropCreatedItems();
            return false;
        };

        uint32_t sig, c;
        unsigned char b;
        if (!rd.U32(sig) || sig != HufSig) return fail();
        if (!rd.Read(&b, 1) || b < 1 || b > 4) return fail();
        blockSize = static_cast<DHuffmanBlockSize>(b);
        if (!rd.U32(c)) return fail();
        uint32_t maxCodes = b == 1 ? 256u : (b == 2 ? 65536u : MaxCodes);
        if (c > maxCodes) return fail();

        DecodeTables t;
        // A table the encoder made is a full tree of 2C - 1 nodes; the slack admits
        // hand-made incomplete tables without letting one balloon.
        t.nodeLimit = size_t(c) * 2 + 4096;
        // C is only a claim until its entries arrive: reserve for a modest table
        // and let the trie grow with the entries actually read.
        t.nodes.reserve(std::min<size_t>(t.nodeLimit, std::min<size_t>(c, 4096) * 2 + 1));
        t.nodes.emplace_back();
        for (uint32_t i = 0; i < c; i++) {
            unsigned char raw[4] = {0, 0, 0, 0};
            unsigned char len;
            unsigned char codeBytes[4] = {0, 0, 0, 0};
            if (!rd.Read(raw, b) || !rd.Read(&len, 1)) return fail();
            if (len < 1 || len > 32) return fail();
            if (!rd.Read(codeBytes, (len + 7) / 8)) return fail();
            uint32_t sym = SymbolAt(raw, b);
            uint32_t code = SymbolAt(codeBytes, 4);
            if (len < 32) code &= (uint32_t(1) << len) - 1;
            if (!t.Insert(code, len, sym)) return fail();
        }
        uint32_t plainBits, m;
        if (!rd.U32(plainBits) || !rd.U32(m)) return fail();
        if (registered && m != uint32_t(items.GetCount())) return fail();
        if (!registered && m > MaxItems) return fail();
        if (m == 0) return true;
        if (c > 0) t.Build(b);

        // Copying earlier output is sound only while it stays as decoded:
        // registered buffers that overlap rule it out.
        SegmentDictionary dictionary;
        SegmentDictionary *dict = registered && ItemsOverlap() ? nullptr : &dictionary;
        uint64_t created = 0;
        for (uint32_t i = 0; i < m; i++) {
            uint32_t s, r;
            if (!rd.U32(s) || !rd.U32(r)) return fail();
            if (r == 0 || s % r != 0) return fail();
            int e = RunCountWidth(r);
            // An item the rest of the file cannot code is refused before its
            // buffer is made or a bit of it decoded.
            long long rest = rd.Remaining();
            if (rest >= 0 && MinItemBytes(s, r, e) > uint64_t(rest)) return fail();
            DHuffmanData *d;
            if (registered) {
                d = items[int(i)];
                if (s != d->size / b) return fail();
            } else {
                if (uint64_t(s) * b > MaxItemBytes) return fail();
                created += uint64_t(s) * b;
                if (created > MaxTotalBytes) return fail();
                unsigned char *buf = nullptr;
                if (s > 0) {
                    buf = new (std::nothrow) unsigned char[size_t(s) * b];
                    if (!buf) return fail();
                }
                d = new (std::nothrow)
                    DHuffmanData(buf, s * b, int(std::min<uint32_t>(r, 0x7FFFFFFF)));
                if (!d) {
                    delete[] buf;
                    return fail();
                }
                d->ownsBuffer = true;
                if (items.Add(d) == items.GetNullItem()) {
                    delete[] buf;
                    delete d;
                    return fail();
                }
            }
            if (s == 0) continue;
            if (c == 0) return fail();
            bool ok = false;
            switch (b) {
            case 1:
                ok = DecodeItem<1>(rd, t, d->buffer, s, r, e, dict);
                break;
            case 2:
                ok = DecodeItem<2>(rd, t, d->buffer, s, r, e, dict);
                break;
            case 3:
                ok = DecodeItem<3>(rd, t, d->buffer, s, r, e, dict);
                break;
            default:
                ok = DecodeItem<4>(rd, t, d->buffer, s, r, e, dict);
                break;
            }
            if (!ok) return fail();
        }
        return true;
    } catch (std::bad_alloc const &) {
        DropCreatedItems();
        return false;
    }
}
