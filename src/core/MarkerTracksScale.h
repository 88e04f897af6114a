#pragma once

// The process-wide scale of the marker tracks: 1.0 until start-up reads the
// "MarkerTracksScaleFactor" setting; the settings page changes it.
inline float markerTracksScaleFactor = 1.0f;
