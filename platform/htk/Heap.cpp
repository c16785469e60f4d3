/*
 * Hands out memory from blocks that are allocated on demand and owned by the heap, and builds
 * length-prefixed arrays on top of it. CreateHeap has to come first; it only records sizes, and
 * New obtains a block when the present ones cannot serve. Fixed heaps recycle elements through a
 * free list, while stack heaps advance a fill mark in the newest block and Dispose moves it back.
 * Vectors are ordinary heap items, so they die with their heap's blocks. HError is fatal, and the
 * code after each check relies on that.
 */
#include "platform/htk/Heap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/htk/Shell.h"

namespace platform::htk {
namespace {

// Every item starts on a boundary fit for any scalar.
constexpr std::size_t kAlign = alignof(std::max_align_t);
// Rounds up to a multiple of kAlign: with an alignment of 16, 17 becomes 32 and 32 stays.
std::size_t RoundUp(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Vectors keep their length in the first slot; the slot is as wide as an element.
template <typename T>
T* CreateOneBased(MemHeap& heap, int n) {
    if (n < 0) HError(5190, "CreateVector: bad vector size %d", n);
    constexpr std::size_t slot = std::max(sizeof(T), sizeof(std::int32_t));
    constexpr std::size_t perSlot = slot / sizeof(T);
    auto* raw = static_cast<std::byte*>(New(heap, slot + sizeof(T) * static_cast<std::size_t>(n)));
    std::int32_t len = n;
    std::memcpy(raw, &len, sizeof len);
    // Element 1 starts right after the length slot.
    return reinterpret_cast<T*>(raw) + perSlot - 1;
}

// Reads back the length that CreateOneBased stored just ahead of element 1, so v must be a pointer
// it returned, not one into the middle of a vector.
template <typename T>
int OneBasedSize(const T* v) {
    if (v == nullptr) return 0;
    constexpr std::size_t slot = std::max(sizeof(T), sizeof(std::int32_t));
    const auto* raw = reinterpret_cast<const std::byte*>(v + 1) - slot;
    std::int32_t len;
    std::memcpy(&len, raw, sizeof len);
    return len;
}

MemHeap g_globalStack;

}  // namespace

// The first block takes the current element count as it is; later ones grow it first. From 100
// elements, a factor of 0.5 and a maximum of 200, the blocks hold 100, 150 and 200. A larger need
// widens only this block, not the count kept for the next.
std::size_t MemHeap::NextBlockBytes(std::size_t need) {
    std::size_t elems = m_curElem;
    if (!m_blocks.empty() && m_growFactor > 0.0f) {
        auto grown = static_cast<std::size_t>(static_cast<double>(m_curElem) * (1.0 + m_growFactor));
        elems = std::min(std::max(grown, m_curElem), m_maxElem);
    }
    m_curElem = elems;
    return std::max(elems * m_elemSize, need);
}

void CreateHeap(MemHeap& heap, const char* name, HeapKind kind, std::size_t elemSize, float growFactor,
                std::size_t numElem, std::size_t maxElem) {
    if (heap.m_created) HError(5105, "CreateHeap: heap %s already exists", heap.m_name.c_str());
    // A zero elemSize would make New divide by zero, and a zero numElem would leave a fixed heap's
    // free list empty after its refill.
    if (elemSize == 0 || numElem == 0 || maxElem < numElem || growFactor < 0.0f)
        HError(5170, "CreateHeap: bad sizes for heap %s", name ? name : "");
    if (kind == HeapKind::Stack && elemSize != 1)
        HError(5170, "CreateHeap: element size of stack heap %s must be 1", name ? name : "");
    heap.m_created = true;
    heap.m_name = name ? name : "";
    heap.m_kind = kind;
    heap.m_elemSize = elemSize;
    heap.m_growFactor = growFactor;
    heap.m_curElem = numElem;
    heap.m_maxElem = maxElem;
    heap.m_inUse = 0;
    heap.m_blocks.clear();
    heap.m_free.clear();
}

void* New(MemHeap& heap, std::size_t size) {
    if (!heap.m_created) HError(5191, "New: heap not initialised");
    if (heap.m_kind == HeapKind::Fixed) {
        if (size != 0 && size != heap.m_elemSize)
            HError(5173, "New: requested size %zu in heap %s of %zu-byte elements", size, heap.m_name.c_str(),
                   heap.m_elemSize);
        if (heap.m_free.empty()) {
            std::size_t stride = RoundUp(heap.m_elemSize);
            // The block size comes back in unpadded bytes, so it is turned into an element count
            // before the aligned stride is applied.
            std::size_t bytes = heap.NextBlockBytes(0) / heap.m_elemSize * stride;
            MemHeap::Block block;
            block.data.reset(new (std::nothrow) std::byte[bytes]);
            if (!block.data) HError(5174, "New: cannot allocate block of heap %s", heap.m_name.c_str());
            block.size = block.used = bytes;
            // Pushed from the highest offset down, so that pop_back hands out a new block's
            // elements in ascending address order.
            for (std::size_t off = bytes; off >= stride; off -= stride)
                heap.m_free.push_back(block.data.get() + off - stride);
            heap.m_blocks.push_back(std::move(block));
        }
        void* item = heap.m_free.back();
        heap.m_free.pop_back();
        heap.m_inUse += heap.m_elemSize;
        return item;
    }
    // A request of 0 bytes still takes one aligned unit, which gives every item its own address
    // for Dispose to cut at.
    std::size_t need = RoundUp(std::max<std::size_t>(size, 1));
    // Only the newest block is tried. Room left at the end of an older one stays unused until
    // Dispose makes that block the last again, which keeps block order equal to allocation order.
    if (heap.m_blocks.empty() || heap.m_blocks.back().size - heap.m_blocks.back().used < need) {
        std::size_t bytes = RoundUp(heap.NextBlockBytes(need));
        MemHeap::Block block;
        block.data.reset(new (std::nothrow) std::byte[bytes]);
        if (!block.data)
            HError(5174, "New: cannot allocate %zu bytes in heap %s", bytes, heap.m_name.c_str());
        block.size = bytes;
        heap.m_blocks.push_back(std::move(block));
    }
    MemHeap::Block& top = heap.m_blocks.back();
    void* item = top.data.get() + top.used;
    top.used += need;
    heap.m_inUse += need;
    return item;
}

void Dispose(MemHeap& heap, void* item) {
    if (!heap.m_created) HError(5191, "Dispose: heap not initialised");
    auto* p = static_cast<std::byte*>(item);
    auto holds = [p](const MemHeap::Block& b, std::size_t limit) {
        return p >= b.data.get() && p < b.data.get() + limit;
    };
    if (heap.m_kind == HeapKind::Fixed) {
        bool found = std::any_of(heap.m_blocks.begin(), heap.m_blocks.end(),
                                 [&](const MemHeap::Block& b) { return holds(b, b.size); });
        if (!found) HError(5175, "Dispose: item to free in heap %s not found", heap.m_name.c_str());
        heap.m_free.push_back(item);
        heap.m_inUse -= heap.m_elemSize;
        return;
    }
    // Stack heap: free the item and everything allocated after it.
    for (std::size_t i = heap.m_blocks.size(); i-- > 0;) {
        MemHeap::Block& b = heap.m_blocks[i];
        // The limit is the used part, so an item already freed by an earlier cut is not found
        // here.
        if (!holds(b, b.used)) continue;
        std::size_t freed = b.used - static_cast<std::size_t>(p - b.data.get());
        for (std::size_t j = i + 1; j < heap.m_blocks.size(); ++j) freed += heap.m_blocks[j].used;
        b.used -= b.used - static_cast<std::size_t>(p - b.data.get());
        // Drops the later blocks but keeps this one, even when it is now empty, for the next New.
        heap.m_blocks.resize(i + 1);
        heap.m_inUse -= freed;
        return;
    }
    HError(5175, "Dispose: item to free in heap %s not found", heap.m_name.c_str());
}

// The grown element count survives, so the next block starts at the size last reached. Every
// pointer handed out before becomes invalid.
void ResetHeap(MemHeap& heap) {
    if (!heap.m_created) HError(5191, "ResetHeap: heap not initialised");
    heap.m_blocks.clear();
    heap.m_free.clear();
    heap.m_inUse = 0;
}

void DeleteHeap(MemHeap& heap) {
    if (!heap.m_created) HError(5191, "DeleteHeap: heap not initialised");
    heap.m_blocks.clear();
    heap.m_blocks.shrink_to_fit();
    heap.m_free.clear();
    heap.m_free.shrink_to_fit();
    heap.m_name.clear();
    heap.m_name.shrink_to_fit();
    heap.m_inUse = 0;
    // Lets CreateHeap set up the same object again.
    heap.m_created = false;
}

MemHeap& GlobalStack() { return g_globalStack; }

Vector CreateVector(MemHeap& heap, int n) { return CreateOneBased<float>(heap, n); }
ShortVec CreateShortVec(MemHeap& heap, int n) { return CreateOneBased<std::int16_t>(heap, n); }
int VectorSize(const float* v) { return OneBasedSize(v); }
int ShortVecSize(const std::int16_t* v) { return OneBasedSize(v); }

void ZeroVector(Vector v) {
    int n = VectorSize(v);
    if (n > 0) std::memset(v + 1, 0, sizeof(float) * static_cast<std::size_t>(n));
}

void ZeroShortVec(ShortVec v) {
    int n = ShortVecSize(v);
    if (n > 0) std::memset(v + 1, 0, sizeof(std::int16_t) * static_cast<std::size_t>(n));
}

void CopyVector(const float* v1, Vector v2) {
    int n1 = VectorSize(v1), n2 = VectorSize(v2);
    // Two null vectors both count as length 0 and pass, copying nothing.
    if (n1 != n2) HError(5270, "CopyVector: sizes differ %d vs %d", n1, n2);
    if (n1 > 0) std::memmove(v2 + 1, v1 + 1, sizeof(float) * static_cast<std::size_t>(n1));
}

}  // namespace platform::htk
