#include "transcription/PitchDetectionModel.h"

// Linked in by the build from an assembler .incbin (cmake/EmbedBinary.cmake).
extern "C" const unsigned char cadenzo_pitch_detection_model_data[];
extern "C" const unsigned long long cadenzo_pitch_detection_model_size;

PitchDetectionModel PitchDetectionModel::builtIn()
{
    return { cadenzo_pitch_detection_model_data, static_cast<std::size_t>(cadenzo_pitch_detection_model_size) };
}
