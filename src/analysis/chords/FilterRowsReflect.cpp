#include "analysis/chords/FilterRowsReflect.h"

#include <vector>

namespace
{
// The index of the row's element that the padded position p (from -half to
// cols - 1 + half) mirrors, edges repeated: -1 -> 0, -2 -> 1, cols -> cols - 1.
int mirrored(int p, int cols)
{
    const int period = 2 * cols;
    int m = p % period;
    if (m < 0)
        m += period;
    return m < cols ? m : period - 1 - m;
}
} // namespace

void filterRowsReflect(Block2d<float>& matrix, int taps, const float* kernel)
{
    if (matrix.rows <= 0 || matrix.cols <= 0 || taps < 1 || kernel == nullptr)
        return;
    const int cols = matrix.cols;
    const int half = taps / 2;
    std::vector<float> padded(static_cast<size_t>(cols + 2 * half));
    for (int r = 0; r < matrix.rows; ++r)
    {
        float* row = &matrix.at(r, 0);
        for (int p = -half; p < cols + half; ++p)
            padded[static_cast<size_t>(p + half)] = row[mirrored(p, cols)];
        for (int j = 0; j < cols; ++j)
        {
            float sum = 0.0f;
            for (int i = 0; i < taps; ++i)
                sum += kernel[i] * padded[static_cast<size_t>(j + i)];
            row[j] = sum;
        }
    }
}
