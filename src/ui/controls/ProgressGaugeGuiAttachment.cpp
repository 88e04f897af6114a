/*
 * Shows one task's progress as a small overlay. The constructor starts a 40 ms timer, and each
 * tick calls updateProgress. That copies the task's progress, or -1 while busy, into m_barValue,
 * which the bar reads by reference, and sets a time-left text while the task is timing. The abort
 * button only relabels the gauge and asks the task to cancel; removing the gauge is left to its
 * host.
 */
#include "ui/controls/ProgressGaugeGuiAttachment.h"

#include "ui/look/AppLookAndFeel.h"

#include <algorithm>
#include <utility>

ProgressGaugeGuiAttachment::ProgressGaugeGuiAttachment(const juce::String& title,
                                                       std::shared_ptr<ProgressMonitorTask> task, bool showAbortButton)
    : m_task(std::move(task))
{
    m_titleLabel.setJustificationType(juce::Justification::centred);
    m_titleLabel.setText(title, juce::dontSendNotification);

    addAndMakeVisible(m_titleLabel);
    addAndMakeVisible(m_progressBar);
    addAndMakeVisible(m_abortButton);
    m_abortButton.setVisible(showAbortButton);
    m_abortButton.setWantsKeyboardFocus(false);
    m_abortButton.setMouseClickGrabsKeyboardFocus(false);

    // A gauge without a task only changes its label when aborted.
    m_abortButton.onClick = [this]
    {
        m_titleLabel.setText("Canceling...", juce::dontSendNotification);
        if (m_task != nullptr)
            m_task->cancel();
    };

    setAlpha(0.95f);
    setSize(defaultWidth, defaultHeight);
    startTimer(pollIntervalMs);
}

ProgressGaugeGuiAttachment::~ProgressGaugeGuiAttachment()
{
    // The bar holds a reference to m_barValue: no tick may run while the
    // children are being torn down.
    stopTimer();
}

void ProgressGaugeGuiAttachment::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(findColour(AppLookAndFeel::surface1));
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(findColour(AppLookAndFeel::controlPrimary));
    g.drawRoundedRectangle(bounds, 4.0f, 1.0f);
}

void ProgressGaugeGuiAttachment::resized()
{
    // With a 3 px border at the default 250 by 25 and the button shown, the values are inner 244,
    // label 100, button 25 at x 222, and bar at x 108 with width 244 - 100 - 25 - 10 = 109 and
    // height 19.
    const int inner = std::max(getWidth() - 6, 0);
    const int height = std::max(getHeight() - 6, 0);

    const int labelWidth = std::min(inner, 100);
    int rest = inner - labelWidth;
    m_titleLabel.setBounds(3, 3, labelWidth, height);

    if (m_abortButton.isVisible())
    {
        const int buttonWidth = std::min(rest, 25);
        m_abortButton.setBounds(inner - buttonWidth + 3, 3, buttonWidth, height);
        rest -= buttonWidth;
    }

    m_progressBar.setBounds(labelWidth + 8, 3, std::max(rest - 10, 0), height);
}

void ProgressGaugeGuiAttachment::updateProgress()
{
    // A null task shows an empty bar unless busy.
    if (m_task == nullptr)
        m_barValue = m_busy ? -1.0 : 0.0;
    else
        m_barValue = m_busy ? -1.0 : m_task->getProgress();
    m_progressBar.repaint();

    // Cleared on every tick, so the text vanishes once the task stops timing or has no estimate.
    m_timeText = {};
    if (m_task != nullptr && !m_busy
        && m_task->m_state.load(std::memory_order_relaxed) == ProgressMonitorTask::stateTiming)
    {
        const int64_t finishMs = m_task->m_estimatedFinishMs.load(std::memory_order_relaxed);
        // A negative finish time means no estimate, and no text is shown.
        if (finishMs >= 0)
            m_timeText = formatTimeLeft(finishMs - m_task->nowMs());
    }

    m_progressBar.setTextToDisplay(m_timeText);
}

juce::String ProgressGaugeGuiAttachment::formatTimeLeft(int64_t remainingMs)
{
    const int64_t remaining = std::max<int64_t>(remainingMs, 0);
    // Rounds up to whole seconds: 1001 ms gives 2 s, shown as "0:02".
    const int64_t totalSeconds = (remaining + 999) / 1000;
    const juce::String seconds = juce::String(totalSeconds % 60).paddedLeft('0', 2);

    // 3599000 ms still gives "59:59". 3599500 ms rounds to 3600 s, and hours = 1, so it shows
    // "1:00:00".
    if (remaining > 3599000)
    {
        const int64_t hours = (remaining + 999) / 3600000;
        const juce::String minutes = juce::String((totalSeconds / 60) % 60).paddedLeft('0', 2);
        return juce::String(hours) + ":" + minutes + ":" + seconds;
    }

    // Minutes are not padded: 61000 ms gives "1:01".
    return juce::String(totalSeconds / 60) + ":" + seconds;
}
