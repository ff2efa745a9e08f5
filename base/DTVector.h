// Array of values that can keep itself sorted and answers lookups that find
// nothing with the address of a default element instead of failing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

template <class T> class DTVector {
public:
    // sortMode: 0 unsorted, 1 ascending, 2 descending.
    explicit DTVector(int growBy = 10, int sortMode = 0)
        : growBy(growBy > 0 ? growBy : 1), items(nullptr), count(0), capacity(0), lastIndex(-1),
          sortMode(sortMode), nullItem(new (std::nothrow) T()) {}
    DTVector(DTVector const &) = delete;
    DTVector &operator=(DTVector const &) = delete;

    // Unlike Clear, Reset also restarts lastIndex, makes a fresh null item and calls the OnReset
    // hook.
    virtual void Reset() {
        delete[] items;
        items = nullptr;
        count = 0;
        capacity = 0;
        lastIndex = -1;
        delete nullItem;
        nullItem = new (std::nothrow) T();
        OnReset();
    }
    virtual void OnReset() {}

    virtual void Reallocate(int oldCapacity, int newCapacity) {
        if (oldCapacity == newCapacity) return;
        T *fresh = nullptr;
        if (newCapacity > 0) {
            fresh = new (std::nothrow) T[newCapacity]();
            // On failure capacity stays as it was, so callers detect it by comparing capacity
            // afterwards.
            if (!fresh) return; // leaves the old array in place
        }
        // Copies only the elements that fit both arrays; DropTail is given the kept count before
        // the old array goes, so an owning subclass can release the elements cut off.
        int keep = std::min(std::min(oldCapacity, newCapacity), count);
        for (int i = 0; i < keep; i++)
            fresh[i] = items[i];
        DropTail(keep);
        delete[] items;
        items = fresh;
        capacity = newCapacity;
        if (count > capacity) count = capacity;
    }

    // Index of an equal element (unsorted), or the lower/upper bound of the key
    // in sort order; found tells whether the element at the index equals key.
    virtual int Search(T const &key, bool *found, bool afterEquals) {
        if (found) *found = false;
        if (sortMode == 0) {
            for (int i = 0; i < count; i++) {
                if (Equal(key, items[i])) {
                    if (found) *found = true;
                    return i;
                }
            }
            return -1;
        }
        // An empty sorted vector answers index 0, the insertion point.
        if (count == 0) return 0;
        // Binary search: afterEquals gives the index past the last equal element, otherwise the
        // first element not before key. Example: ascending [1, 3, 3, 5] with key 3 gives 3 and 1.
        int lo = 0, hi = count;
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            bool goRight =
                afterEquals ? !SortsBefore(key, items[mid]) : SortsBefore(items[mid], key);
            if (goRight)
                lo = mid + 1;
            else
                hi = mid;
        }
        // found is tested at the returned index, so with afterEquals it looks at the element after
        // the equal run.
        if (found && lo < count && Equal(key, items[lo])) *found = true;
        return lo;
    }

    virtual ~DTVector() {
        // In a destructor virtual calls reach only this class anyway; the qualification states it.
        DTVector::Clear();
        delete nullItem;
    }

    virtual void Clear() {
        delete[] items;
        items = nullptr;
        count = 0;
        capacity = 0;
    }

    virtual T *Add(T const &item) {
        if (sortMode != 0) {
            bool f;
            // Inserting at the upper bound keeps equal keys in arrival order: [1, 3, 3] plus 3
            // goes to index 3.
            int at = Search(item, &f, true);
            return InsertAt(item, at);
        }
        if (!Grow()) return nullItem;
        items[count] = item;
        lastIndex = count;
        count++;
        return &items[lastIndex];
    }

    virtual T *InsertAt(T const &item, int index) {
        if (index < 0 || index > count) return nullItem;
        if (!Grow()) return nullItem;
        for (int i = count; i > index; i--)
            items[i] = items[i - 1];
        items[index] = item;
        count++;
        lastIndex = index;
        return &items[index];
    }

    virtual bool Remove(T const &key) {
        bool f;
        int i = Search(key, &f, false);
        if (!f) return false;
        return RemoveAt(i);
    }

    virtual bool RemoveRange(int first, int last) {
        if (first < 0 || first > last || last >= count) return false;
        // Runs from last down so the indexes still to remove are not shifted by earlier removals.
        for (int i = last; i >= first; i--)
            if (!RemoveAt(i)) return false;
        return true;
    }

    virtual bool RemoveAt(int index) {
        if (index < 0 || index >= count) return false;
        for (int i = index; i < count - 1; i++)
            items[i] = items[i + 1];
        items[count - 1] = T();
        count--;
        Shrink();
        return true;
    }

    virtual bool RemoveLast() { return count > 0 && RemoveAt(count - 1); }

    virtual int Find(T const &key, bool *found) { return Search(key, found, false); }

    virtual int IndexOf(T const &key) {
        bool f;
        int i = Search(key, &f, false);
        return f ? i : -1;
    }

    virtual int GetLastIndex() { return lastIndex; }

    virtual T *Get(T const &key) {
        int i = IndexOf(key);
        // The pointer is into the array and is invalid after any reallocation.
        return i >= 0 ? &items[i] : nullItem;
    }

    virtual bool MoveItems(int from, int to, int n, bool raw) {
        if (to < 0 || to > count || from < 0 || n <= 0 || from + n > count) return false;
        if (raw) {
            // One overlapping move of n elements; clipped at the end of the array.
            int m = std::min(n, count - to);
            if (to < from)
                for (int i = 0; i < m; i++)
                    items[to + i] = items[from + i];
            else
                for (int i = m - 1; i >= 0; i--)
                    items[to + i] = items[from + i];
            return true;
        }
        // A block cannot move inside itself. With to after the block, the block ends just before
        // the element that was at to: [a, b, c, d, e] with from 1, n 2, to 4 becomes [a, d, b, c,
        // e].
        if (to >= from && to < from + n) return false;
        if (to < from)
            std::rotate(items + to, items + from, items + from + n);
        else
            std::rotate(items + from, items + from + n, items + to);
        return true;
    }

    virtual bool CopyItems(int from, int to, int n) {
        if (to < 0 || to > count || from < 0 || n <= 0 || from + n > count) return false;
        if (from < to && to < from + n) return false;
        int newCount = count + n;
        if (!EnsureCapacity(newCount)) return false;
        // Source block moves up too when it lies at or after the insertion point.
        int src = from >= to ? from + n : from;
        for (int i = count - 1; i >= to; i--)
            items[i + n] = items[i];
        for (int i = 0; i < n; i++)
            items[to + i] = CopyElement(items[src + i]);
        count = newCount;
        return true;
    }

    virtual bool SetCount(int n) {
        if (n < 0) return false;
        if (n == count) return true;
        int old = count;
        if (n < old) {
            // On shrinking, subclasses release the dropped range first, then the slots are reset.
            ReleaseRange(n, old);
            for (int i = n; i < old; i++)
                items[i] = T();
            count = n;
        }
        int diff = n > old ? n - old : old - n;
        // The array is resized only on a change of at least growBy, to or from zero, or when it is
        // too small; capacity rounds up to a multiple of growBy, so 23 with growBy 10 gives 30.
        if (diff >= growBy || old == 0 || n == 0 || n > capacity) {
            Reallocate(capacity, ((n + growBy - 1) / growBy) * growBy);
            if (capacity < n) return false;
        }
        for (int i = old; i < n; i++)
            items[i] = MakeElement();
        count = n;
        return true;
    }

    virtual void Sort() {
        if (sortMode == 0 || count < 2) return;
        // stable_sort keeps equal elements in their current order.
        std::stable_sort(items, items + count,
                         [this](T const &a, T const &b) { return SortsBefore(a, b); });
    }

    virtual int GetMemorySize() {
        int size = capacity * static_cast<int>(sizeof(T)) + static_cast<int>(sizeof(*this));
        if (!nullItem) size -= static_cast<int>(sizeof(T));
        return size;
    }

    int GetCount() const { return count; }
    int GetCapacity() const { return capacity; }
    int GetGrowBy() const { return growBy; }
    int GetSortMode() const { return sortMode; }
    void SetSortMode(int mode) { sortMode = mode; }
    T *GetItems() { return items; }
    T *GetNullItem() { return nullItem; }
    T &operator[](int i) { return items[i]; }
    T const &operator[](int i) const { return items[i]; }

protected:
    // Three-way order used by sorted vectors: negative when a sorts before b
    // in ascending order.
    virtual int CompareItems(T const &a, T const &b) {
        // Types without operator< compare equal, so sorting leaves them in place and every key
        // searches to the same bound.
        if constexpr (requires { a < b; }) {
            if (a < b) return -1;
            if (b < a) return 1;
        }
        return 0;
    }
    // Plain records without comparisons never match a key.
    virtual bool Equal(T const &key, T const &item) {
        if constexpr (requires { key == item; })
            return key == item;
        else
            return false;
    }
    virtual T MakeElement() { return T(); }
    virtual T CopyElement(T const &item) { return item; }
    // Called before an array is dropped; DTVectorP deletes what falls off.
    virtual void DropTail(int /*keep*/) {}
    // Elements [first, last) are about to leave the vector.
    virtual void ReleaseRange(int /*first*/, int /*last*/) {}

    bool SortsBefore(T const &a, T const &b) {
        int c = CompareItems(a, b);
        return sortMode == 2 ? c > 0 : c < 0;
    }

    bool Grow() {
        // Grows only when count sits on a multiple of growBy and the array is full: with growBy
        // 10, adding the 11th element raises capacity from 10 to 20. Reports whether a free slot
        // exists, false after a failed allocation.
        if (count % growBy == 0 && count + 1 > capacity) Reallocate(capacity, count + growBy);
        return count < capacity;
    }
    void Shrink() {
        // Shrinks to exactly count when it lands on a multiple of growBy: removing the 21st of 21
        // elements with growBy 10 cuts capacity from 30 to 20; reaching 0 frees the array.
        if (count % growBy == 0) Reallocate(capacity, count);
    }
    bool EnsureCapacity(int n) {
        if (n <= capacity) return true;
        Reallocate(capacity, ((n + growBy - 1) / growBy) * growBy);
        return n <= capacity;
    }

    int growBy;
    T *items;
    int count;
    int capacity;
    // Index of the slot the last Add or InsertAt wrote; -1 after Reset.
    int lastIndex;
    int sortMode;
    T *nullItem;
};
