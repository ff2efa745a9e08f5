// Doubly linked list of pointers. Objects that must leave a list quickly keep
// a pointer to their own node and destroy it.
#pragma once

#include <new>

#include <type_traits>

#include "base/DFunc.h"
#include "base/DTVectorP.h"

// A predicate on two items passed as void pointers; the list uses it for both equality and
// ordering.
typedef DFunc<bool, DArgList<void *, DArgList<void *, DNullArg>>> DTTestFunc;
typedef DFunc<void, DNullArg> DTVoidFunc;

template <class T> class DTLinkedP;

template <class T> class DTLinkedItemP {
public:
    DTLinkedItemP(DTLinkedP<T> *list, T item)
        : list(list), item(item), prev(nullptr), next(nullptr) {}
    // Unlinks the node; the list's deleter sees the item, and the list's
    // on-empty callback runs when this was the last node.
    ~DTLinkedItemP() {
        // The node unlinks itself when deleted, so every removal path takes a node out of the list
        // by deleting it.
        if (list) list->Detach(this);
    }
    DTLinkedItemP(DTLinkedItemP const &) = delete;
    DTLinkedItemP &operator=(DTLinkedItemP const &) = delete;

    DTLinkedP<T> *GetList() const { return list; }
    T &GetItem() { return item; }
    DTLinkedItemP *GetPrevious() const { return prev; }
    DTLinkedItemP *GetNext() const { return next; }

private:
    friend class DTLinkedP<T>;
    DTLinkedP<T> *list;
    T item;
    DTLinkedItemP *prev;
    DTLinkedItemP *next;
};

template <class T> class DTLinkedP {
    static_assert(std::is_pointer_v<T>, "DTLinkedP holds pointers");

public:
    typedef DTLinkedItemP<T> Node;

    // ownership 1 or 2: destroying a node deletes its item.
    explicit DTLinkedP(int ownership = 0, bool sorted = false, bool reverse = false)
        : head(nullptr), tail(nullptr), current(nullptr), count(0), nullItem(nullptr),
          keepCurrent(false), sorted(sorted), reverse(reverse) {
        // Without ownership the deleter stays null and Detach leaves items alone.
        if (ownership == 1 || ownership == 2) deleter = DTDeleterFunc(&DeleteItem);
        // The defaults compare pointer values, so Find and Remove match the same object, not an
        // equal one.
        equals = DTTestFunc(&PointerEquals);
        lessThan = DTTestFunc(&PointerLess);
    }
    DTLinkedP(DTLinkedP const &) = delete;
    DTLinkedP &operator=(DTLinkedP const &) = delete;
    virtual ~DTLinkedP() { Clear(); }

    // Out of memory, Add and the insertions return the null item and the
    // node-returning forms null; nothing is thrown.
    virtual T *Add(T item) {
        Node *n = new (std::nothrow) Node(this, item);
        if (!n) return &nullItem;
        if (!sorted) {
            LinkAfter(n, tail);
        } else if (!reverse) {
            // Walks back from the tail to the last node that sorts strictly before the item and
            // links after it, or at the head if there is none. Example: [1, 3, 3] plus 3 stops at
            // 1, giving [1, 3(new), 3, 3].
            Node *p = tail;
            while (p && !lessThan(Vp(p->item), Vp(item)))
                p = p->prev;
            LinkAfter(n, p);
        } else {
            // Walks forward to the first node not before the item and links before it, else at the
            // tail; the order is the same ascending one, only the walk starts at the head.
            Node *p = head;
            while (p && lessThan(Vp(p->item), Vp(item)))
                p = p->next;
            if (p)
                LinkBefore(n, p);
            else
                LinkAfter(n, tail);
        }
        return Added(n);
    }

    virtual T *InsertNear(T key, T item, bool after) {
        Node *at = FindNodeQuiet(key);
        if (!at) return &nullItem;
        return InsertAtNode(at, item, after);
    }
    virtual T *InsertAtCurrent(T item, bool after) {
        if (!current) return Add(item);
        return InsertAtNode(current, item, after);
    }
    virtual T *InsertAtIndex(int index, T item, bool after) {
        Node *at = NodeAt(index);
        // An empty list accepts index 0 as a plain Add; any other missing index fails.
        if (!at) return index == 0 && !head ? Add(item) : &nullItem;
        return InsertAtNode(at, item, after);
    }

    virtual void Clear() {
        // Each delete detaches the head, so head advances until the list is empty; the deleter and
        // on-empty run per node.
        while (head)
            delete head;
    }

    virtual bool Remove(T key) {
        Node *n = FindNodeQuiet(key);
        if (!n) return false;
        delete n;
        return true;
    }
    virtual bool RemoveCurrent(bool advance) {
        if (!current) return false;
        Node *n = current;
        Node *after = n->next;
        Node *before = n->prev;
        delete n;
        // Detach has already moved current; this sets the final choice: the old next when
        // advancing, else the old previous, falling back to next at the head.
        current = advance ? after : (before ? before : after);
        return true;
    }
    virtual bool RemoveAt(int index, bool advance) {
        Node *n = NodeAt(index);
        if (!n) return false;
        if (n == current) return RemoveCurrent(advance);
        delete n;
        return true;
    }

    // Lookups go through Visit, which moves the cursor to what they find, or to null on a miss,
    // unless keepCurrent is set.
    virtual T *Find(T key) { return Visit(FindNodeQuiet(key)); }
    virtual T *GetCurrent() { return current ? &current->item : &nullItem; }
    virtual T *GetAt(int index) { return Visit(NodeAt(index)); }
    virtual T *GetPrevious(T key) {
        Node *n = FindNodeQuiet(key);
        return Visit(n ? n->prev : nullptr);
    }
    virtual T *Previous() { return Visit(current ? current->prev : nullptr); }
    virtual T *GetNext(T key) {
        Node *n = FindNodeQuiet(key);
        return Visit(n ? n->next : nullptr);
    }
    virtual T *Next() { return Visit(current ? current->next : nullptr); }
    // A linear scan that leaves the cursor alone; -1 when no item equals key.
    virtual int IndexOf(T key) {
        int i = 0;
        for (Node *n = head; n; n = n->next, i++)
            if (equals(Vp(key), Vp(n->item))) return i;
        return -1;
    }
    virtual T *First() { return Visit(head); }
    virtual T *Last() { return Visit(tail); }
    virtual Node *FindNode(T key) { return FindNodeQuiet(key); }
    virtual Node *GetCurrentNode() { return current; }
    virtual Node *GetNodeAt(int index) { return NodeAt(index); }

    // Node-returning forms, for owners that keep a pointer to their node.
    Node *AddNode(T item) { return Add(item) == &nullItem ? nullptr : lastAdded; }
    // Both node-returning forms read lastAdded, which Added has just set; a failed insertion
    // returns the null item, so they return null.
    Node *InsertNode(Node *at, T item, bool after) {
        return InsertAtNode(at, item, after) == &nullItem ? nullptr : lastAdded;
    }

    int GetCount() const { return count; }
    Node *GetHead() const { return head; }
    Node *GetTail() const { return tail; }
    T *GetNullItem() { return &nullItem; }
    void SetKeepCurrent(bool keep) { keepCurrent = keep; }
    void SetSorted(bool s, bool rev) {
        sorted = s;
        reverse = rev;
    }
    void SetEquals(DTTestFunc const &f) { equals = f; }
    void SetLessThan(DTTestFunc const &f) { lessThan = f; }
    void SetDeleter(DTDeleterFunc const &f) { deleter = f; }
    void SetOnEmpty(DTVoidFunc const &f) { onEmpty = f; }

protected:
    friend class DTLinkedItemP<T>;

    static void *Vp(T p) { return const_cast<void *>(static_cast<const void *>(p)); }
    static bool PointerEquals(void *a, void *b) { return a == b; }
    static bool PointerLess(void *a, void *b) { return a < b; }
    static void DeleteItem(void **p) {
        delete static_cast<T>(*p);
        *p = nullptr;
    }

    // Returns the stored slot so callers can change the item in place; every miss returns the same
    // address, that of nullItem.
    T *Visit(Node *n) {
        if (!keepCurrent) current = n;
        return n ? &n->item : &nullItem;
    }
    // Every successful insertion ends here, keeping count, lastAdded and the cursor in step.
    T *Added(Node *n) {
        lastAdded = n;
        count++;
        if (!keepCurrent) current = n;
        return &n->item;
    }
    T *InsertAtNode(Node *at, T item, bool after) {
        Node *n = new (std::nothrow) Node(this, item);
        if (!n) return &nullItem;
        if (after)
            LinkAfter(n, at);
        else
            LinkBefore(n, at);
        return Added(n);
    }
    Node *FindNodeQuiet(T key) {
        for (Node *n = head; n; n = n->next)
            if (equals(Vp(key), Vp(n->item))) return n;
        return nullptr;
    }
    Node *NodeAt(int index) {
        // Negative indexes and indexes at or past count give null; the walk is linear.
        if (index < 0) return nullptr;
        Node *n = head;
        while (n && index-- > 0)
            n = n->next;
        return n;
    }
    // after == null links at the head.
    void LinkAfter(Node *n, Node *after) {
        // Example: linking n after a in a<->b sets n.prev=a, n.next=b, b.prev=n, a.next=n; after
        // == null makes n the head, and a null next makes it the tail.
        n->prev = after;
        n->next = after ? after->next : head;
        if (n->next)
            n->next->prev = n;
        else
            tail = n;
        if (after)
            after->next = n;
        else
            head = n;
    }
    // Linking before the head passes null, which makes n the new head.
    void LinkBefore(Node *n, Node *before) { LinkAfter(n, before->prev); }

    void Detach(Node *n) {
        count--;
        // The cursor moves to the following node, or to the preceding one at the tail, so it stops
        // pointing at the detached node.
        if (current == n) current = n->next ? n->next : n->prev;
        if (lastAdded == n) lastAdded = nullptr;
        if (head == n) head = n->next;
        if (tail == n) tail = n->prev;
        if (n->prev) n->prev->next = n->next;
        if (n->next) n->next->prev = n->prev;
        n->prev = n->next = nullptr;
        n->list = nullptr;
        // Unlinked before the deleter and the on-empty callback run: either
        // may change this list, or (on-empty) destroy it.
        if (!deleter.IsNull()) {
            // The deleter gets the address of a local copy, so its nulling of the pointer does not
            // reach the node's item.
            void *p = Vp(n->item);
            deleter(&p);
        }
        if (count == 0 && !onEmpty.IsNull()) {
            // Copied to a local so the callable stays alive even if the callback destroys the list
            // or replaces onEmpty.
            DTVoidFunc cb = onEmpty;
            cb();
        }
    }

    Node *head, *tail, *current;
    // Node of the most recent successful insertion, read by AddNode and InsertNode.
    Node *lastAdded = nullptr;
    DTDeleterFunc deleter;
    DTTestFunc equals;
    DTTestFunc lessThan;
    DTVoidFunc onEmpty;
    int count;
    // Starts null; its address is the not-found and failure result of the item-returning methods.
    T nullItem;
    // When set, lookups and insertions leave the cursor where it is.
    bool keepCurrent;
    bool sorted;
    bool reverse;
};
