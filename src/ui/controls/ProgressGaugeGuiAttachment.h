#pragma once

#include "ui/controls/GuiAttachment.h"
#include "core/ProgressMonitorTask.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

// A small overlay showing one task: a title, a progress bar with the
// estimated time left and, optionally, an abort button. It polls the task on
// its own timer, so the job never has to talk to the GUI.
class ProgressGaugeGuiAttachment : public GuiAttachment, public juce::Timer
{
public:
    static constexpr int defaultWidth = 250;
    static constexpr int defaultHeight = 25;
    static constexpr int pollIntervalMs = 40;

    ProgressGaugeGuiAttachment(const juce::String& title, std::shared_ptr<ProgressMonitorTask> task,
                               bool showAbortButton);
    ~ProgressGaugeGuiAttachment() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { updateProgress(); }

    // Copies the task's state into the bar. Hosts call it after setBusy.
    void updateProgress();

    std::shared_ptr<ProgressMonitorTask> getTask() const { return m_task; }

    // Forces the endless bar without time text, whatever the task says.
    void setBusy(bool busy) { m_busy = busy; }
    bool isBusy() const { return m_busy; }

    double getBarValue() const { return m_barValue; }
    // The text the bar shows in place of a percentage.
    const juce::String& getTimeText() const { return m_timeText; }

    // "m:ss" below an hour, "h:mm:ss" above; whole seconds rounded up and
    // negative times shown as zero.
    static juce::String formatTimeLeft(int64_t remainingMs);

private:
    std::shared_ptr<ProgressMonitorTask> m_task;
    double m_barValue = 0.0;
    bool m_busy = false;
    juce::Label m_titleLabel;
    juce::ProgressBar m_progressBar { m_barValue };
    juce::TextButton m_abortButton { "X", "Abort" };
    juce::String m_timeText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgressGaugeGuiAttachment)
};
