#include "tests/harness/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
 #include <malloc.h> // _aligned_malloc, _aligned_free
#endif

// Without a sanitizer (each owns malloc itself, and the loader calls malloc before the
// sanitizer runtime is ready) the C allocator is hooked too, so buffers that JUCE allocates
// with malloc are seen; operator new then counts through it.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define QD_SANITIZED_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QD_SANITIZED_ALLOCATOR 1
#endif

// Windows has no glibc entry points to forward to (and the C runtime's allocator lives in a
// system DLL), so there only operator new and its aligned forms are counted.
#if defined(QD_SANITIZED_ALLOCATOR) || defined(_WIN32)
 #define QD_HOOK_MALLOC 0
#else
 #define QD_HOOK_MALLOC 1
#endif

namespace
{
thread_local bool armed = false;
thread_local std::int64_t counted = 0;

inline void note() noexcept
{
    if (armed)
        ++counted;
}
} // namespace

#if QD_HOOK_MALLOC
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    note();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace
{
void* allocate (std::size_t size, std::size_t alignment)
{
   #if ! QD_HOOK_MALLOC
    note();
   #endif

    if (size == 0)
        size = 1;

    void* p = nullptr;
    if (alignment > alignof (std::max_align_t))
    {
        // aligned_alloc wants a size that is a multiple of the alignment
        const auto rounded = (size + alignment - 1) / alignment * alignment;
       #if defined(_WIN32)
        p = _aligned_malloc (rounded, alignment); // the C runtime has no aligned_alloc
       #else
        p = std::aligned_alloc (alignment, rounded);
       #endif
    }
    else
    {
        p = std::malloc (size);
    }

    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}

// Over-aligned blocks came from _aligned_malloc on Windows and go back to _aligned_free.
void freeAligned (void* p, std::align_val_t alignment) noexcept
{
   #if defined(_WIN32)
    if (static_cast<std::size_t> (alignment) > alignof (std::max_align_t))
    {
        _aligned_free (p);
        return;
    }
   #else
    (void) alignment;
   #endif
    std::free (p);
}

void* allocateNothrow (std::size_t size, std::size_t alignment) noexcept
{
    try
    {
        return allocate (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

namespace qdtest
{
AllocationScope::AllocationScope() noexcept : start (counted), wasArmed (armed)
{
    armed = true;
}

AllocationScope::~AllocationScope() noexcept
{
    armed = wasArmed;
}

std::int64_t AllocationScope::count() const noexcept
{
    return counted - start;
}

std::int64_t allocationsOnThisThread() noexcept
{
    return counted;
}
} // namespace qdtest

void* operator new (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new[] (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNothrow (size, alignof (std::max_align_t)); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNothrow (size, alignof (std::max_align_t)); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateNothrow (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateNothrow (size, static_cast<std::size_t> (a)); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t a) noexcept { freeAligned (p, a); }
void operator delete[] (void* p, std::align_val_t a) noexcept { freeAligned (p, a); }
void operator delete (void* p, std::size_t, std::align_val_t a) noexcept { freeAligned (p, a); }
void operator delete[] (void* p, std::size_t, std::align_val_t a) noexcept { freeAligned (p, a); }
void operator delete (void* p, std::align_val_t a, const std::nothrow_t&) noexcept { freeAligned (p, a); }
void operator delete[] (void* p, std::align_val_t a, const std::nothrow_t&) noexcept { freeAligned (p, a); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
