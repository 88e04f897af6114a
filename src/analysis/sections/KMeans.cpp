/*
 * Clusters the rows of a float matrix into k groups deterministically. Seeding picks centres one
 * at a time, drawing each with probability proportional to a row's distance to its nearest chosen
 * centre, using a fixed-seed generator. Lloyd iterations then alternate assignment and centre
 * update until both the centres and the inertia stop changing, or 100 rounds pass.
 */
#include "analysis/sections/KMeans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

std::vector<int32_t> kMeansCluster(const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& points,
                                   int k, int* iterations)
{
    const Eigen::Index n = points.rows();
    const Eigen::Index d = points.cols();
    if (n == 0 || k < 1)
        return {};
    Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> centres(k, d);
    // The first centre is row 64, or the last row when there are fewer than 65 rows.
    centres.row(0) = points.row(std::min<Eigen::Index>(n - 1, 64));

    std::minstd_rand generator(42);
    std::vector<float> weights(static_cast<size_t>(n));
    for (int c = 1; c < k; ++c)
    {
        double running = 0.0;
        for (Eigen::Index i = 0; i < n; ++i)
        {
            double nearest = 3.4028234663852886e38;
            for (int j = 0; j < c; ++j)
            {
                float sum = 0.0f;
                for (Eigen::Index t = 0; t < d; ++t)
                {
                    const float diff = points(i, t) - centres(j, t);
                    sum += diff * diff;
                }
                // Weights are plain, not squared, distances accumulated into a running sum, so
                // weights is nondecreasing and lower_bound can search it.
                nearest = std::min(nearest, static_cast<double>(std::sqrt(sum)));
            }
            running = i == 0 ? nearest : nearest + static_cast<double>(weights[static_cast<size_t>(i - 1)]);
            weights[static_cast<size_t>(i)] = static_cast<float>(running);
        }
        const auto x = generator();
        // minstd_rand yields values from 1 to 2^31 - 2, so u lies in [0, 1) and r stays below the
        // total weight.
        const float u = static_cast<float>(static_cast<double>(x - 1) / 2147483648.0);
        const float r = u * weights.back();
        const auto chosen = std::lower_bound(weights.begin(), weights.end(), r) - weights.begin();
        // The clamp covers lower_bound returning the end of weights.
        centres.row(c) = points.row(std::min<Eigen::Index>(chosen, n - 1));
    }

    std::vector<int32_t> labels(static_cast<size_t>(n));
    std::vector<float> nearestDistance(static_cast<size_t>(n));
    std::vector<int> counts(static_cast<size_t>(k));
    double previousInertia = 0.0;
    for (int t = 0; t < 100; ++t)
    {
        const auto previous = centres;
        for (Eigen::Index i = 0; i < n; ++i)
        {
            int best = 0;
            float bestDistance = std::numeric_limits<float>::infinity();
            for (int c = 0; c < k; ++c)
            {
                float sum = 0.0f;
                for (Eigen::Index j = 0; j < d; ++j)
                {
                    const float diff = points(i, j) - centres(c, j);
                    sum += diff * diff;
                }
                // c == 0 always takes the first centre, and the strict < keeps the lowest index on
                // ties.
                if (c == 0 || sum < bestDistance)
                {
                    best = c;
                    bestDistance = sum;
                }
            }
            labels[static_cast<size_t>(i)] = best;
            nearestDistance[static_cast<size_t>(i)] = bestDistance;
        }
        std::fill(counts.begin(), counts.end(), 0);
        for (auto label : labels)
            ++counts[static_cast<size_t>(label)];
        for (int c = 0; c < k; ++c)
        {
            // An empty cluster keeps its previous centre.
            if (counts[static_cast<size_t>(c)] == 0)
                continue;
            Eigen::RowVectorXf sum = Eigen::RowVectorXf::Zero(d);
            for (Eigen::Index i = 0; i < n; ++i)
                if (labels[static_cast<size_t>(i)] == c)
                    sum += points.row(i);
            centres.row(c) = sum * (1.0f / static_cast<float>(counts[static_cast<size_t>(c)]));
        }
        // Inertia sums the squared distances to the centres used in this round's assignment,
        // before the update.
        float inertiaSum = 0.0f;
        for (auto v : nearestDistance)
            inertiaSum += v;
        const double inertia = inertiaSum;
        const double shift = (centres - previous).cwiseAbs().maxCoeff();
        // Convergence needs at least three rounds (t >= 2) and changes below 1e-10 in both the
        // largest centre coordinate and the inertia.
        const bool converged = t >= 2 && shift < 1e-10 && std::abs(inertia - previousInertia) < 1e-10;
        previousInertia = inertia;
        if (iterations != nullptr)
            *iterations = t + 1;
        if (converged)
            break;
    }
    // The labels come from the last assignment step, which ran before that round's centre update.
    return labels;
}
