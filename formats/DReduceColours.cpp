#include "formats/DReduceColours.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/internal/DGImageLimits.h"

namespace {

constexpr int MaxPalette = 256;
// No two colours are further apart than this, so a larger limit merges
// nothing more.
constexpr int MaxDistance = 3 * 255;
constexpr uint32_t BitmapWords = (1u << 24) / 64;
// Images with fewer pixels than this collect their colours by sorting; the
// bitmap's 3 MiB of tables cost at most 48 bytes a pixel above it.
constexpr uint64_t SortedCollectPixels = 1u << 16;

inline int Distance(uint32_t a, uint32_t b) {
    return std::abs(int(a >> 16) - int(b >> 16)) +
           std::abs(int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF)) +
           std::abs(int(a & 0xFF) - int(b & 0xFF));
}

// trunc(a + (b - a) x w) for one channel.
inline uint32_t Mix(uint32_t a, uint32_t b, double w) {
    return uint32_t(std::trunc(double(a) + (double(b) - double(a)) * w));
}

inline uint32_t PixelKey(unsigned char const *p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Deletes the caller's lists on every way out unless they are to be kept.
struct ListOwner {
    DTVector<DReduceImage> *images;
    DTVector<unsigned int> *reserved;
    DTVector<unsigned int> *excluded;
    bool keep;
    ~ListOwner() {
        if (keep) return;
        delete images;
        delete reserved;
        delete excluded;
    }
};

class Reducer {
public:
    Reducer(DReduceProgressFunc const &progress, int distinct, int reservedCount)
        : progress(progress), distinct(distinct), n(reservedCount + distinct) {}

    // The colour list, one record per distinct colour in ascending order;
    // merges move colours but not records. The colours sit apart from the
    // counts so the binary searches touch as little memory as they can.
    std::vector<uint32_t> colours; // 0xRRGGBB
    std::vector<uint32_t> counts;  // true pixel counts: all images stay below 2^32 pixels
    DReduceProgressFunc const &progress;
    int distinct;
    int n; // reserved colours plus active records
    long long limit = 0;
    bool merged = false;

    void Report(int stage) {
        DReduceProgress p;
        p.stage = stage;
        p.distinctColours = distinct;
        p.colourCount = n;
        progress(&p);
    }

    void PrepareSkips() {
        int count = int(colours.size());
        nextLink.resize(size_t(count) + 1);
        prevLink.resize(size_t(count) + 1);
        for (int i = 0; i <= count; i++) {
            nextLink[size_t(i)] = i;
            prevLink[size_t(i)] = i; // prevLink is shifted by one: slot 0 is "none"
        }
    }

    // First active record at or after i (the list size when none).
    int NextActive(int i) {
        int root = i;
        while (nextLink[size_t(root)] != root)
            root = nextLink[size_t(root)];
        while (nextLink[size_t(i)] != root) {
            int up = nextLink[size_t(i)];
            nextLink[size_t(i)] = root;
            i = up;
        }
        return root;
    }

    // Last active record at or before i (-1 when none).
    int PrevActive(int i) {
        int s = i + 1, root = s;
        while (prevLink[size_t(root)] != root)
            root = prevLink[size_t(root)];
        while (prevLink[size_t(s)] != root) {
            int up = prevLink[size_t(s)];
            prevLink[size_t(s)] = root;
            s = up;
        }
        return root - 1;
    }

    // Lower bound over the records' current colours, active or not: merged
    // records keep their place in the list while their colour moves.
    int LowerBound(uint32_t key) const {
        int lo = 0, hi = int(colours.size());
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            if (colours[size_t(mid)] < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // The count-weighted mean, truncated towards zero, replaces i.
    void Merge(int i, int j) {
        uint32_t a = colours[size_t(i)], b = colours[size_t(j)];
        uint64_t total = uint64_t(counts[size_t(i)]) + counts[size_t(j)];
        double w = total ? double(counts[size_t(j)]) / double(total) : 0.5;
        colours[size_t(i)] = Mix(a >> 16, b >> 16, w) << 16 |
                             Mix(a >> 8 & 0xFF, b >> 8 & 0xFF, w) << 8 | Mix(a & 0xFF, b & 0xFF, w);
        counts[size_t(i)] = uint32_t(total);
        nextLink[size_t(j)] = j + 1;
        prevLink[size_t(j) + 1] = j;
        n--;
        merged = true;
    }

    bool Within(int i, int j) const {
        return Distance(colours[size_t(i)], colours[size_t(j)]) <= limit;
    }
    bool Active(int i) const { return nextLink[size_t(i)] == i; }

    void PassNeighbours() {
        int end = int(colours.size());
        int p = NextActive(0);
        while (p < end && n > MaxPalette) {
            int q = NextActive(p + 1);
            if (q >= end) break;
            if (Within(p, q)) {
                Merge(p, q);
                p = NextActive(q + 1);
            } else {
                p = q;
            }
        }
    }

    // Tries the nearest active record above and below (R + 1 and R - 1, or
    // G + 1 and G - 1) in list order.
    void PassChannel(uint32_t unit, int shift) {
        int end = int(colours.size());
        for (int i = NextActive(0); i < end && n > MaxPalette; i = NextActive(i + 1)) {
            uint32_t key = colours[size_t(i)];
            uint32_t v = (key >> shift) & 0xFF;
            if (v < 255) {
                int q = NextActive(LowerBound(key + unit));
                if (q < end && q != i && Within(i, q)) Merge(i, q);
                if (n <= MaxPalette) break;
            }
            if (v > 0) {
                int p = LowerBound(key - unit);
                int q = PrevActive(p < end ? p : end - 1);
                if (q >= 0 && q != i && Within(i, q)) Merge(i, q);
            }
        }
    }

    // Each row merges the first record after its last merge, in list order,
    // that lies within the limit of its current colour, until none is left:
    // the same merges in the same order as walking every pair. Only records
    // whose channel sums lie within the limit of the row's can be that record
    // (the distance is at least the difference of the sums); they are kept in
    // one bucket per sum. A row walks the list for as many records as that
    // window holds, then scans the window: a wide limit finds its record a
    // step or two along the list, a narrow one skips the rest of the list.
    void PassAllPairs() {
        int end = int(colours.size());
        nearest = MaxDistance + 1;
        bySum.resize(MaxDistance + 1);
        for (std::vector<int> &bucket : bySum)
            bucket.clear();
        sumTree.assign(MaxDistance + 2, 0);
        for (int i = NextActive(0); i < end; i = NextActive(i + 1))
            Bucket(i);
        bool mergedHere = false;
        for (int i = NextActive(0); i < end; i = NextActive(i + 1)) {
            for (int after = -1;;) {
                int j = FirstWithin(i, after, end);
                if (j >= end) break;
                Unbucket(j);
                Unbucket(i);
                Merge(i, j);
                Bucket(i);
                mergedHere = true;
                if (n <= MaxPalette) return;
                if (n % 100 == 0) Report(DReduceStageMerging);
                after = j;
            }
        }
        if (!mergedHere) nearest = NearestPair();
    }

    // Smallest distance between two active records, found by an all-pairs
    // pass that merged nothing (MaxDistance + 1 otherwise).
    int nearest = MaxDistance + 1;

private:
    static int ChannelSum(uint32_t c) { return int(c >> 16) + int(c >> 8 & 0xFF) + int(c & 0xFF); }

    // sumTree counts the records per sum (a Fenwick tree) so a window's
    // size costs two short walks.
    void CountSum(int sum, int delta) {
        for (int k = sum + 1; k <= MaxDistance + 1; k += k & -k)
            sumTree[size_t(k)] += delta;
    }
    int CountBelow(int sum) const {
        int total = 0;
        for (int k = sum; k > 0; k -= k & -k)
            total += sumTree[size_t(k)];
        return total;
    }
    void Bucket(int i) {
        int sum = ChannelSum(colours[size_t(i)]);
        bySum[size_t(sum)].push_back(i);
        CountSum(sum, 1);
    }
    void Unbucket(int i) {
        int sum = ChannelSum(colours[size_t(i)]);
        std::vector<int> &bucket = bySum[size_t(sum)];
        *std::find(bucket.begin(), bucket.end(), i) = bucket.back();
        bucket.pop_back();
        CountSum(sum, -1);
    }

    // First active record after `after`, other than i, within the limit of
    // i's colour (the list size when none).
    int FirstWithin(int i, int after, int end) {
        uint32_t c = colours[size_t(i)];
        int s = ChannelSum(c);
        int bottom = int(std::max<long long>(0, s - limit));
        int top = int(std::min<long long>(MaxDistance, s + limit));
        int window = CountBelow(top + 1) - CountBelow(bottom);
        int j = NextActive(after + 1);
        for (int k = 0; k < window && j < end; k++, j = NextActive(j + 1))
            if (j != i && Within(i, j)) return j;
        if (j >= end) return end;
        int first = end;
        for (int t = bottom; t <= top; t++)
            for (int r : bySum[size_t(t)])
                if (r >= j && r < first && r != i && Distance(c, colours[size_t(r)]) <= limit)
                    first = r;
        return first;
    }

    // No two records whose sums lie further apart than the best distance so
    // far can come nearer.
    int NearestPair() const {
        int best = MaxDistance + 1;
        for (int s = 0; s <= MaxDistance; s++) {
            for (size_t a = 0; a < bySum[size_t(s)].size(); a++) {
                uint32_t c = colours[size_t(bySum[size_t(s)][a])];
                for (int t = s; t <= MaxDistance && t - s < best; t++) {
                    std::vector<int> const &bucket = bySum[size_t(t)];
                    for (size_t b = t == s ? a + 1 : 0; b < bucket.size(); b++)
                        best = std::min(best, Distance(c, colours[size_t(bucket[b])]));
                }
            }
        }
        return best;
    }

    std::vector<std::vector<int>> bySum; // active records by channel sum
    std::vector<int> sumTree;
    std::vector<int> nextLink, prevLink;
};

bool ValidImage(DReduceImage const &im, uint64_t *pixels) {
    if (!im.pixels || im.width <= 0 || im.height <= 0) return false;
    if (im.bitsPerPixel != 24 && im.bitsPerPixel != 32) return false;
    uint64_t count = uint64_t(im.width) * uint64_t(im.height);
    if (count * uint64_t(im.bitsPerPixel / 8) > DGMaxDecodedImageBytes) return false;
    *pixels = count;
    return true;
}

} // namespace

unsigned char *ReduceColours(DTVector<DReduceImage> *images, DTVector<unsigned int> *reserved,
                             DTVector<unsigned int> *excluded, bool keepLists,
                             DReduceProgressFunc const &progress, int mode, int startDistance,
                             int distanceStep, int *paletteSize) {
    ListOwner lists{images, reserved, excluded, keepLists};
    if (paletteSize) *paletteSize = 0;
    if (!paletteSize || mode < 1 || mode > 4) return nullptr;
    int imageCount = images ? images->GetCount() : 0;
    int reservedCount = reserved ? reserved->GetCount() : 0;
    if (reservedCount > MaxPalette) return nullptr;
    uint64_t totalPixels = 0;
    for (int k = 0; k < imageCount; k++) {
        uint64_t count = 0;
        if (!ValidImage((*images)[k], &count)) return nullptr;
        totalPixels += count;
    }
    if (totalPixels > UINT32_MAX) return nullptr;
    for (int k = 0; k < reservedCount; k++)
        if ((*reserved)[k] > 0xFFFFFFu) return nullptr;

    try {
        Reducer red(progress, 0, reservedCount);
        red.Report(DReduceStageStart);

        auto forEachPixel = [&](auto &&take) {
            for (int k = 0; k < imageCount; k++) {
                DReduceImage const &im = (*images)[k];
                size_t step = size_t(im.bitsPerPixel / 8);
                size_t count = size_t(im.width) * size_t(im.height);
                unsigned char const *p = im.pixels;
                for (size_t i = 0; i < count; i++, p += step)
                    take(PixelKey(p));
            }
        };
        int excludedCount = excluded ? excluded->GetCount() : 0;
        // Checks what is collected against the limits before a list is
        // built; false ends the reduction.
        auto collected = [&](uint32_t distinct) {
            red.distinct = int(distinct);
            red.n = reservedCount + int(distinct);
            if (red.n == 0 || reservedCount + (distinct ? 1 : 0) > MaxPalette) return false;
            red.Report(DReduceStageCollected);
            return true;
        };
        if (totalPixels < SortedCollectPixels) {
            // A small image sorts its pixels: a bitmap of the whole colour
            // space would cost far more than the image itself.
            std::vector<uint32_t> keys;
            keys.reserve(size_t(totalPixels));
            forEachPixel([&](uint32_t c) { keys.push_back(c); });
            std::sort(keys.begin(), keys.end());
            std::vector<uint32_t> skip;
            skip.reserve(size_t(excludedCount));
            for (int k = 0; k < excludedCount; k++)
                skip.push_back((*excluded)[k]);
            std::sort(skip.begin(), skip.end());
            std::vector<uint32_t> colours, counts;
            for (size_t i = 0, j; i < keys.size(); i = j) {
                for (j = i + 1; j < keys.size() && keys[j] == keys[i];)
                    j++;
                if (std::binary_search(skip.begin(), skip.end(), keys[i])) continue;
                colours.push_back(keys[i]);
                counts.push_back(uint32_t(j - i));
            }
            if (!collected(uint32_t(colours.size()))) return nullptr;
            red.colours = std::move(colours);
            red.Report(DReduceStageListBuilt);
            red.counts = std::move(counts);
        } else {
            // One bit per colour: collecting is a single pass with no
            // allocation per colour.
            std::unique_ptr<uint64_t[]> bitmap(new uint64_t[BitmapWords]());
            forEachPixel([&](uint32_t c) { bitmap[c >> 6] |= uint64_t(1) << (c & 63); });
            for (int k = 0; k < excludedCount; k++) {
                uint32_t c = (*excluded)[k];
                if (c <= 0xFFFFFFu) bitmap[c >> 6] &= ~(uint64_t(1) << (c & 63));
            }
            // Prefix counts turn a colour into its list position in constant
            // time: the same answer a binary search of the sorted list gives.
            std::unique_ptr<uint32_t[]> before(new uint32_t[BitmapWords]);
            uint32_t distinct = 0;
            for (uint32_t w = 0; w < BitmapWords; w++) {
                before[w] = distinct;
                distinct += uint32_t(std::popcount(bitmap[w]));
            }
            if (!collected(distinct)) return nullptr;

            red.colours.reserve(distinct);
            for (uint32_t w = 0; w < BitmapWords; w++) {
                for (uint64_t bits = bitmap[w]; bits; bits &= bits - 1) {
                    red.colours.push_back(w * 64 + uint32_t(std::countr_zero(bits)));
                }
            }
            red.counts.assign(red.colours.size(), 0);
            red.Report(DReduceStageListBuilt);

            forEachPixel([&](uint32_t c) {
                uint64_t word = bitmap[c >> 6];
                uint64_t bit = uint64_t(1) << (c & 63);
                if (!(word & bit)) return; // excluded
                red.counts[before[c >> 6] + uint32_t(std::popcount(word & (bit - 1)))]++;
            });
        }
        red.Report(DReduceStageCounted);

        red.PrepareSkips();
        long long limit = startDistance;
        while (red.n > MaxPalette) {
            // Below zero nothing can merge: go straight to the first limit of
            // the sequence that can.
            if (limit < 0)
                limit = distanceStep > 0
                            ? limit + (-limit + distanceStep - 1) / distanceStep * distanceStep
                            : 0;
            if (limit > MaxDistance) limit = MaxDistance;
            red.limit = limit;
            red.merged = false;
            if (mode != 4) {
                red.PassNeighbours();
                red.Report(DReduceStageMerging);
                if (red.n <= MaxPalette) break;
                red.PassChannel(1u << 16, 16);
                red.Report(DReduceStageMerging);
                if (red.n <= MaxPalette) break;
                red.PassChannel(1u << 8, 8);
                red.Report(DReduceStageMerging);
                if (red.n <= MaxPalette) break;
            }
            bool allPairs =
                mode >= 3 || (mode == 1 && red.n <= 500) || (mode == 2 && red.n <= 1000);
            if (allPairs) {
                red.PassAllPairs();
                red.Report(DReduceStageMerging);
            }
            // A step that does not grow the limit would repeat a round that
            // merged nothing forever.
            long long next = limit + distanceStep;
            if (!red.merged && next <= limit) next = limit + 1;
            // A round whose all-pairs pass merged nothing saw every pair: the
            // rounds until the limit reaches the nearest of them would merge
            // nothing either, so go straight to that limit of the sequence.
            if (allPairs && !red.merged && red.nearest <= MaxDistance && next < red.nearest)
                next = distanceStep > 0 ? next + (red.nearest - next + distanceStep - 1) /
                                                     distanceStep * distanceStep
                                        : red.nearest;
            limit = next;
        }

        int size = red.n;
        unsigned char *palette = new unsigned char[size_t(size) * 3];
        unsigned char *out = palette;
        for (int k = 0; k < reservedCount; k++) {
            unsigned int c = (*reserved)[k];
            *out++ = uint8_t(c >> 16);
            *out++ = uint8_t(c >> 8);
            *out++ = uint8_t(c);
        }
        for (int i = 0; i < int(red.colours.size()); i++) {
            if (!red.Active(i)) continue;
            uint32_t c = red.colours[size_t(i)];
            *out++ = uint8_t(c >> 16);
            *out++ = uint8_t(c >> 8);
            *out++ = uint8_t(c);
        }
        *paletteSize = size;
        red.Report(DReduceStagePalette);
        red.colours = std::vector<uint32_t>();
        red.counts = std::vector<uint32_t>();
        red.Report(DReduceStageDone);
        return palette;
    } catch (std::bad_alloc const &) {
        *paletteSize = 0;
        return nullptr;
    }
}
