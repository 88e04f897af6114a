#pragma once

#include "transcription/Block2d.h"

// Filters every row of the matrix in place with a FIR kernel of `taps`
// coefficients (odd) centred on each element:
//   out[j] = sum over i of kernel[i] * padded[j + i],
// where padded is the row with its first taps / 2 values in reverse order in
// front and its last taps / 2 values in reverse order behind, the edge value
// repeated (x2, x1, x0, x0, x1, ...). Rows shorter than taps / 2 are padded
// by reflecting again. A matrix without rows, or taps below 1, is left alone.
void filterRowsReflect(Block2d<float>& matrix, int taps, const float* kernel);
