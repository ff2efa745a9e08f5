// Array of pointers that may own what they point to. Owning vectors delete an
// element when it is removed, cleared or falls off a shrink.
#pragma once

#include <type_traits>

#include "base/DFunc.h"
#include "base/DTVector.h"

// Deleters take the address of the pointer so they can null the caller's copy.
typedef DFunc<void, DArgList<void **, DNullArg>> DTDeleterFunc;
typedef DFunc<int, DArgList<void *, DArgList<void *, DNullArg>>> DTCompareFunc;
typedef DFunc<void *, DNullArg> DTFactoryFunc;
typedef DFunc<void *, DArgList<void *, DArgList<void *, DNullArg>>> DTCopyFunc;

template <class T> class DTVectorP : public DTVector<T> {
    static_assert(std::is_pointer_v<T>, "DTVectorP holds pointers");
    using Base = DTVector<T>;

public:
    // ownership: 0 owns nothing; 1 or 2 owns and deletes its elements.
    explicit DTVectorP(int growBy = 10, int ownership = 0, int sortMode = 0)
        : Base(growBy, sortMode), owns(false), busy(false) {
        // Default order and equality compare pointer values, not what they point to.
        comparator = DTCompareFunc(&ComparePointers);
        SetOwnership(ownership);
    }
    ~DTVectorP() override { Clear(); }

    void SetOwnership(int mode) {
        owns = mode == 1 || mode == 2;
        if (owns)
            deleter = DTDeleterFunc(&DeleteElement);
        else
            deleter = DTDeleterFunc();
    }
    bool GetOwnership() const { return owns; }
    bool IsBusy() const { return busy; }
    void SetComparator(DTCompareFunc const &f) { comparator = f; }
    void SetDeleter(DTDeleterFunc const &f) { deleter = f; }
    void SetElementFactory(DTFactoryFunc const &f) { factory = f; }
    void SetElementCopier(DTCopyFunc const &f) { copier = f; }

    void Clear() override {
        // busy is set for the whole of each guarded operation; a reentrant call from an element's
        // destructor is refused instead of changing the array mid-operation.
        if (busy) return;
        Guard g(this);
        T *old = this->items;
        int n = this->count;
        // Emptied before any element is deleted, so a destructor that looks
        // into this vector sees it empty.
        this->items = nullptr;
        this->count = 0;
        this->capacity = 0;
        if (owns)
            for (int i = 0; i < n; i++)
                DeleteOne(old[i]);
        delete[] old;
    }

    T *Add(T const &item) override {
        if (busy) return this->nullItem;
        if (this->sortMode != 0) {
            // The insertion point is found before any guard, since InsertAt takes the guard itself
            // and would refuse a call already marked busy.
            bool f;
            int at = this->Search(item, &f, true);
            return InsertAt(item, at);
        }
        Guard g(this);
        return Base::Add(item);
    }

    T *InsertAt(T const &item, int index) override {
        if (busy) return this->nullItem;
        Guard g(this);
        return Base::InsertAt(item, index);
    }

    bool RemoveAt(int index) override { return RemoveAt(index, true); }

    bool RemoveAt(int index, bool deleteIt) {
        if (busy || index < 0 || index >= this->count) return false;
        T victim;
        {
            Guard g(this);
            victim = this->items[index];
            Base::RemoveAt(index);
        }
        // The element is deleted only after the guard is released, so its destructor may call back
        // into this vector; RemoveAt(index, false) detaches it without deleting.
        if (owns && deleteIt) DeleteOne(victim);
        return true;
    }

    bool Replace(int index, T item) {
        if (index < 0 || index >= this->count) return false;
        // Not guarded; replacing a pointer with itself deletes nothing.
        T old = this->items[index];
        this->items[index] = item;
        if (owns && old != item) DeleteOne(old);
        return true;
    }

    bool SetCount(int n) override {
        if (busy) return false;
        Guard g(this);
        return Base::SetCount(n);
    }

    bool MoveItems(int from, int to, int n, bool raw) override {
        if (busy) return false;
        Guard g(this);
        return Base::MoveItems(from, to, n, raw);
    }

    bool CopyItems(int from, int to, int n) override {
        // An owning vector must never hold one element twice.
        if (busy || (owns && copier.IsNull())) return false;
        Guard g(this);
        return Base::CopyItems(from, to, n);
    }

    void Sort() override {
        if (busy) return;
        Guard g(this);
        Base::Sort();
    }

    // Forwards without a guard because it runs inside guarded operations; its DropTail call
    // deletes owned elements cut off by a smaller capacity.
    void Reallocate(int oldCapacity, int newCapacity) override {
        Base::Reallocate(oldCapacity, newCapacity);
    }

protected:
    struct Guard {
        DTVectorP *v;
        // Sets busy for its scope and clears it on every return path, exceptions included.
        explicit Guard(DTVectorP *p) : v(p) { v->busy = true; }
        ~Guard() { v->busy = false; }
    };

    static int ComparePointers(void *a, void *b) {
        if (a < b) return -1;
        if (b < a) return 1;
        return 0;
    }
    static void DeleteElement(void **p) {
        delete static_cast<T>(*p);
        *p = nullptr;
    }

    void DeleteOne(T item) {
        // Null elements are skipped; the deleter gets a void* copy, so its nulling does not reach
        // the array.
        if (!item) return;
        void *p = const_cast<void *>(static_cast<const void *>(item));
        deleter(&p);
    }

    int CompareItems(T const &a, T const &b) override {
        return comparator(const_cast<void *>(static_cast<const void *>(a)),
                          const_cast<void *>(static_cast<const void *>(b)));
    }
    // Equality follows the comparator, so a custom comparator also changes which element Remove
    // and IndexOf find.
    bool Equal(T const &key, T const &item) override { return CompareItems(key, item) == 0; }
    // Without a factory, slots added by SetCount hold null.
    T MakeElement() override { return factory.IsNull() ? nullptr : static_cast<T>(factory()); }
    T CopyElement(T const &item) override {
        // Without a copier the pointer itself is copied; the copier receives the element and this
        // vector.
        if (copier.IsNull()) return item;
        return static_cast<T>(copier(const_cast<void *>(static_cast<const void *>(item)), this));
    }
    void DropTail(int keep) override {
        if (!owns) return;
        for (int i = keep; i < this->count; i++) {
            DeleteOne(this->items[i]);
            // Nulled after deletion so no slot keeps a freed pointer.
            this->items[i] = nullptr;
        }
    }
    void ReleaseRange(int first, int last) override {
        if (!owns) return;
        for (int i = first; i < last; i++) {
            DeleteOne(this->items[i]);
            this->items[i] = nullptr;
        }
    }

    bool owns;
    // The guarded mutators refuse to work while this is set.
    bool busy;
    DTDeleterFunc deleter;
    DTCompareFunc comparator;
    DTFactoryFunc factory;
    DTCopyFunc copier;
};
