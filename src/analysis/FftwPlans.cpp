/*
 * Keeps one FFTW plan per transform kind and size for the whole process. Each plan is made on
 * first request under a mutex and then reused, and the function-local cache destroys all of them
 * when the program exits. realForward and complexBackward are thin entries into the same cache.
 */
#include "analysis/FftwPlans.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace
{
enum class Kind
{
    realForward,
    complexBackward
};

class PlanCache
{
public:
    ~PlanCache()
    {
        for (auto& entry : m_plans)
            fftwf_destroy_plan(entry.second);
    }

    fftwf_plan get(Kind kind, int n)
    {
        // The size is checked before locking, so a bad size throws without touching the cache.
        if (n < 1)
            throw std::invalid_argument("FFT size must be positive");
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto key = std::make_pair(kind, n);
        // A repeated request returns the same plan, so each kind and size is planned only once.
        if (auto found = m_plans.find(key); found != m_plans.end())
            return found->second;

        // FFTW_ESTIMATE leaves the arrays untouched, so scratch arrays of the
        // right alignment are all the planner needs.
        const auto size = static_cast<std::size_t>(n);
        fftwf_plan plan = nullptr;
        if (kind == Kind::realForward)
        {
            FftwBuffer<float> in(size);
            FftwBuffer<fftwf_complex> out(size / 2 + 1);
            plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
        }
        else
        {
            FftwBuffer<fftwf_complex> in(size);
            FftwBuffer<fftwf_complex> out(size);
            plan = fftwf_plan_dft_1d(n, in.data(), out.data(), FFTW_BACKWARD, FFTW_ESTIMATE);
        }
        // A failed plan is not cached, so a later call with the same size tries again.
        if (plan == nullptr)
            throw std::runtime_error("FFTW could not make a plan");
        m_plans.emplace(key, plan);
        return plan;
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<Kind, int>, fftwf_plan> m_plans;
};

PlanCache& cache()
{
    // A function-local static is built on first use, with initialisation that is guarded by the
    // language, and is destroyed at exit along with every cached plan.
    static PlanCache plans;
    return plans;
}
} // namespace

fftwf_plan FftwPlans::realForward(int n)
{
    return cache().get(Kind::realForward, n);
}

fftwf_plan FftwPlans::complexBackward(int n)
{
    return cache().get(Kind::complexBackward, n);
}
