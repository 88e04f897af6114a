#pragma once

#include "transcription/Block2d.h"

// The float matrix of the analysis features, stored row after row.
using FloatMatrix = Block2d<float>;
