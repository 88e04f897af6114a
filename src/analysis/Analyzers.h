#pragma once

// The process-wide analysis state that the analysis commands consult. For
// now it is only the flag of the analysis chain: the commands that read it,
// and the command-state refresh they need, come with the analyses.
class Analyzers
{
public:
    Analyzers() = delete;

    // True while a song's analysis chain runs (the analysis commands are
    // greyed), false when none runs (they are enabled). Any thread may read it.
    static void setAnalysisRunning(bool running);
    static bool isAnalysisRunning();
};
