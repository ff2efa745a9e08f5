// Static Huffman codec for the bulk data of tile set and level files: a list of
// byte buffers goes into one stream inside an open file and comes back out.
#pragma once

#include <cstdio>
#include <vector>

#include "base/DGExport.h"
#include "base/DTVector.h"
#include "base/DTVectorP.h"

// Symbol size in bytes; 0 tries every size and keeps the smallest stream.
enum DHuffmanBlockSize {
    DHuffmanBlockAuto = 0,
    DHuffmanBlock1 = 1,
    DHuffmanBlock2 = 2,
    DHuffmanBlock3 = 3,
    DHuffmanBlock4 = 4
};

// One buffer of a stream: a pointer and a size.
class DG_API DHuffmanDataItem {
public:
    DHuffmanDataItem() : buffer(nullptr), size(0) {}
    DHuffmanDataItem(unsigned char *b, unsigned int s) : buffer(b), size(s) {}
    // The buffer belongs to whoever registered or asked for it.
    virtual ~DHuffmanDataItem() {}

    unsigned char *GetBuffer() const { return buffer; }
    unsigned int GetSize() const { return size; }

    unsigned char *buffer;
    unsigned int size;
};

// How often one symbol occurs; ordered by symbol.
class DG_API DHuffmanDataCount {
public:
    DHuffmanDataCount() : block(0), count(0) {}
    DHuffmanDataCount(unsigned int b, unsigned int c) : block(b), count(c) {}
    bool operator==(DHuffmanDataCount const &o) const { return block == o.block; }
    bool operator!=(DHuffmanDataCount const &o) const { return block != o.block; }
    bool operator<(DHuffmanDataCount const &o) const { return block < o.block; }
    bool operator<=(DHuffmanDataCount const &o) const { return block <= o.block; }
    bool operator>(DHuffmanDataCount const &o) const { return block > o.block; }
    bool operator>=(DHuffmanDataCount const &o) const { return block >= o.block; }

    unsigned int block;
    unsigned int count;
};

// A buffer registered with the codec, with its symbol counts.
class DG_API DHuffmanData : public DHuffmanDataItem {
public:
    DHuffmanData() : segmentLength(1), blockCounts(256, 1), ownsBuffer(false) {}
    DHuffmanData(unsigned char *b, unsigned int s, int seg)
        : DHuffmanDataItem(b, s), segmentLength(seg), blockCounts(256, 1), ownsBuffer(false) {}

    int GetSegmentLength() const { return segmentLength; }
    DTVector<DHuffmanDataCount> *GetBlockCounts() { return &blockCounts; }

    int segmentLength;
    // Occurrences of each symbol value in this item at the last tree build.
    DTVector<DHuffmanDataCount> blockCounts;
    // Set for buffers the decoder allocated; only those are ever freed here.
    bool ownsBuffer;
};

// A node of the code tree while it is built.
class DG_API DHuffmanNode {
public:
    DHuffmanNode();
    explicit DHuffmanNode(unsigned int block);
    ~DHuffmanNode();
    DHuffmanNode(DHuffmanNode const &) = delete;
    DHuffmanNode &operator=(DHuffmanNode const &) = delete;

    unsigned int GetBlock() const { return block; }
    unsigned int GetProbability() const { return probability; }
    unsigned int GetBitSequence() const { return bitSequence; }
    unsigned char GetBitLength() const { return bitLength; }
    DHuffmanNode *GetLeftChild() const { return left; }
    DHuffmanNode *GetRightChild() const { return right; }
    bool IsLeaf() const { return leaf; }

    void SetBlock(unsigned int b) { block = b; }
    void SetIsLeaf(bool l) { leaf = l; }
    void SetLeftChild(DHuffmanNode *n) { left = n; }
    void SetRightChild(DHuffmanNode *n) { right = n; }
    void SetBitSequence(unsigned int bits, unsigned char length) {
        bitSequence = bits;
        bitLength = length;
    }
    void SetProbability(unsigned int p) { probability = p; }
    void IncrementProbability() { probability++; }
    void AssignChildren(DHuffmanNode *l, DHuffmanNode *r);

    // Gives this subtree its codes, this node having the code bits/length.
    // False when a code would be longer than 32 bits.
    bool AssignBits(unsigned int bits, int length);
    // Adds the leaves of this subtree to list (depth first, left first).
    void AddToList(DTVectorP<DHuffmanNode *> *list);
    void Debug(FILE *file, int indent);

    static int SortByProbability(void *a, void *b);
    static int SortByBlock(void *a, void *b);

private:
    bool leaf;
    unsigned int block;
    unsigned int probability;
    unsigned int bitSequence;
    unsigned char bitLength;
    DHuffmanNode *left;
    DHuffmanNode *right;
};

// The codec: register buffers, then encode them into or decode them from a file.
class DG_API DHuffman {
public:
    static constexpr unsigned int HufSig = 0x8F92B5D7u;

    // Limits on what a stream may ask the decoder to allocate.
    static constexpr unsigned int MaxItemBytes = 256u * 1024u * 1024u;
    static constexpr unsigned int MaxItems = 1u << 20;
    // All items the decoder creates together: runs let a short stream claim
    // many full-size items.
    static constexpr unsigned long long MaxTotalBytes = 1024ull * 1024u * 1024u;
    static constexpr unsigned int MaxCodes = 1u << 24;

    explicit DHuffman(DHuffmanBlockSize blockSize = DHuffmanBlockAuto);
    ~DHuffman();
    DHuffman(DHuffman const &) = delete;
    DHuffman &operator=(DHuffman const &) = delete;

    void UseFile(FILE *file);
    void UseData(char *buffer, int size, int segmentLength);
    bool EncodeData();
    bool DecodeData();

    int GetNumDataItems() { return items.GetCount(); }
    DHuffmanDataItem *GetDataItem(int index);
    // Frees the buffers the decoder allocated for its items; the records stay.
    void FreeAllDataItems();

    DHuffmanBlockSize GetBlockSize() const { return blockSize; }
    unsigned int GetBitsSaved() const { return bitsSaved; }
    DHuffmanNode *GetTreeRoot() const { return root; }
    DTVectorP<DHuffmanNode *> *GetCodeList() { return &codeList; }

protected:
    bool BuildTree(int b);
    bool EncodeAttempt(int b, FILE *file);
    // One complete stream with symbol size b, built in memory.
    bool EncodeAttempt(int b, std::vector<unsigned char> &out);

private:
    void ClearTree();
    void DropCreatedItems();
    bool ItemsOverlap();

    // The item list at least doubles when it grows: a tile set registers two
    // items per tile, and growing by four at a time made registering (or a
    // stream creating) many items take time quadratic in their number.
    class ItemList : public DTVectorP<DHuffmanData *> {
    public:
        using DTVectorP<DHuffmanData *>::DTVectorP;
        void Reallocate(int oldCapacity, int newCapacity) override;
    };

    DHuffmanBlockSize blockSize;
    ItemList items;
    FILE *file;
    unsigned int bitsSaved;
    bool badData;
    DTVectorP<DHuffmanNode *> codeList;
    DHuffmanNode *root;
};
