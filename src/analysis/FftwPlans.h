#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <new>

// FFTW single-precision plans shared by the analyses. FFTW's planner is not
// thread-safe, so every plan is made once per size under one lock and kept
// for the life of the process; executing a plan on new arrays is safe from
// any thread. The plans are made for arrays from fftwf_malloc, so every
// array handed to them must come from FftwBuffer.
namespace FftwPlans
{
// Out of place, n real values in, n / 2 + 1 complex values out.
fftwf_plan realForward(int n);

// Out of place, n complex values in and out, unnormalised e^{+i} kernel.
fftwf_plan complexBackward(int n);
} // namespace FftwPlans

// An array aligned the way FFTW's SIMD code wants it.
template <typename T> class FftwBuffer
{
public:
    FftwBuffer() = default;
    explicit FftwBuffer(std::size_t size) { allocate(size); }

    // Replaces the contents by `size` uninitialised values.
    void allocate(std::size_t size)
    {
        m_data.reset();
        m_size = 0;
        if (size == 0)
            return;
        auto* memory = static_cast<T*>(fftwf_malloc(size * sizeof(T)));
        if (memory == nullptr)
            throw std::bad_alloc();
        m_data.reset(memory);
        m_size = size;
    }

    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    T& operator[](std::size_t i) { return m_data.get()[i]; }
    const T& operator[](std::size_t i) const { return m_data.get()[i]; }

private:
    struct Free
    {
        void operator()(T* p) const { fftwf_free(p); }
    };
    std::unique_ptr<T, Free> m_data;
    std::size_t m_size = 0;
};
