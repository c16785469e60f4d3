// Memory heaps and one-based vectors for the feature-extraction code.
//
// A heap is a named pool that hands out memory and takes it back in bulk:
//  - HeapKind::Fixed ("MHEAP") serves elements of one size; Dispose returns one element.
//  - HeapKind::Stack ("MSTAK") serves items of any size (element size 1); Dispose(item)
//    frees that item and everything allocated after it.
// ResetHeap frees everything and leaves the heap usable; DeleteHeap frees the heap itself.
// Misuse and exhausted memory are fatal kit errors (see Shell.h): 5105, 5170-5175, 5190, 5191.
//
// A Vector holds n floats at v[1]..v[n]; its length is kept in the slot ahead of element 1
// (v[0] holds no float). ShortVec is the same for 16-bit integers. Heaps are process-wide
// and unlocked: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::htk {

enum class HeapKind { Fixed, Stack };

class MemHeap {
public:
    MemHeap() = default;
    MemHeap(const MemHeap&) = delete;
    MemHeap& operator=(const MemHeap&) = delete;

    bool IsCreated() const { return m_created; }
    const std::string& Name() const { return m_name; }
    HeapKind Kind() const { return m_kind; }
    // Bytes handed out and not yet returned.
    std::size_t BytesInUse() const { return m_inUse; }

private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size = 0;  // bytes
        std::size_t used = 0;  // bytes (stack heaps)
    };
    friend void CreateHeap(MemHeap&, const char*, HeapKind, std::size_t, float, std::size_t, std::size_t);
    friend void* New(MemHeap&, std::size_t);
    friend void Dispose(MemHeap&, void*);
    friend void ResetHeap(MemHeap&);
    friend void DeleteHeap(MemHeap&);

    std::size_t NextBlockBytes(std::size_t need);

    bool m_created = false;
    std::string m_name;
    HeapKind m_kind = HeapKind::Stack;
    std::size_t m_elemSize = 1;
    float m_growFactor = 0.0f;
    std::size_t m_curElem = 0;  // elements in the next block
    std::size_t m_maxElem = 0;
    std::size_t m_inUse = 0;
    std::vector<Block> m_blocks;
    std::vector<void*> m_free;  // fixed heaps: returned elements
};

// Sets up a heap. Fixed heaps serve elemSize bytes per New; stack heaps need elemSize 1.
// Blocks start with numElem elements and grow by growFactor up to maxElem elements.
void CreateHeap(MemHeap& heap, const char* name, HeapKind kind, std::size_t elemSize, float growFactor,
                std::size_t numElem, std::size_t maxElem);
// Allocates size bytes (fixed heaps: size 0 or the element size), aligned for any scalar.
void* New(MemHeap& heap, std::size_t size);
void Dispose(MemHeap& heap, void* item);
void ResetHeap(MemHeap& heap);
void DeleteHeap(MemHeap& heap);

// The process-wide stack heap "Global Stack" made by InitMemory (see Shell.h).
MemHeap& GlobalStack();

using Vector = float*;
using ShortVec = std::int16_t*;

Vector CreateVector(MemHeap& heap, int n);
ShortVec CreateShortVec(MemHeap& heap, int n);
// Length of a vector; 0 for a null vector.
int VectorSize(const float* v);
int ShortVecSize(const std::int16_t* v);
void ZeroVector(Vector v);
void ZeroShortVec(ShortVec v);
// Copies v1 into v2; the lengths must agree (fatal 5270 otherwise).
void CopyVector(const float* v1, Vector v2);

}  // namespace platform::htk
