/*
 * Shows a marker label for editing as a "Text:" caption, a text field and, when a label set is
 * given, a drop-down of its label names. LimitedNumLinesFilter caps how many lines the field may
 * hold, and setNumLines switches it on for multi-line fields and off for single-line ones. The
 * drop-down menu is shown through the host track's MarkerPrompts, or the shared modal ones without
 * a track. Its result comes back asynchronously to labelChosen, which writes the chosen name into
 * the field and passes the label's colour to the host MarkerEditControl. The host must be set with
 * setHost for the colour to be applied.
 */
#include "ui/markers/LabelTextEditor.h"

#include "models/MarkerLabelSet.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/markers/MarkerEditControl.h"
#include "ui/markers/MarkerPrompts.h"
#include "ui/markers/MarkerTrack.h"

// Builds the text the field would hold after the edit, replacing the highlighted region with the
// input, and counts its lines. Over the limit, the input goes in without its line breaks: pasting
// "x\ny" into a two-line field holding "a\nb" inserts "xy".
juce::String LimitedNumLinesFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    const auto current = editor.getText();
    const auto highlighted = editor.getHighlightedRegion();
    const auto result
        = current.substring(0, highlighted.getStart()) + newInput + current.substring(highlighted.getEnd());
    const int newLines = juce::StringArray::fromLines(result).size();
    if (newLines <= lines)
        return newInput;
    // Keep what fits: drop the line breaks of the new text.
    return newInput.removeCharacters("\r\n");
}

LabelTextEditor::LabelTextEditor(std::shared_ptr<MarkerLabelSet> set, int lines)
    : labelSet(std::move(set))
    , caption({}, "Text:")
{
    setNumLines(lines);
    caption.attachToComponent(&textField, true);
    addAndMakeVisible(textField);
    addAndMakeVisible(caption);
    // setFont only affects text typed afterwards, so applyFontToAllText also restyles the existing
    // text, raising both to at least 16 px.
    if (textField.getFont().getHeight() < 16.0f)
    {
        textField.setFont(juce::Font(16.0f));
        textField.applyFontToAllText(juce::Font(16.0f));
    }
    // Without a label set there is no drop-down, and dropDown stays null; resized and
    // showLabelMenu check for this.
    if (labelSet != nullptr)
    {
        dropDown.reset(AppLookAndFeel::createDropDownButton());
        addAndMakeVisible(*dropDown);
        dropDown->setTooltip("Select from the list of defined marker labels. When selected, the marker will be "
                             "updated to use the select Text and Color values.");
        dropDown->onClick = [this] { showLabelMenu(); };
    }
}

LabelTextEditor::~LabelTextEditor()
{
    dropDown.reset();
}

juce::Value& LabelTextEditor::getTextValue()
{
    return textField.getTextValue();
}

void LabelTextEditor::selectTextAndFocus(bool grabFocus)
{
    textField.setHighlightedRegion({ 0, textField.getText().length() });
    if (grabFocus && textField.isShowing())
        textField.grabKeyboardFocus();
}

int LabelTextEditor::getPreferredHeight() const
{
    // 26 px for a single line, otherwise 20 px per line, so three lines give 60.
    return numLines == 1 ? 26 : numLines * 20;
}

int LabelTextEditor::getLabelWidth() const
{
    // "Text:" has five characters and gets 40 px; captions of seven or more characters get 70.
    return caption.getText().length() < 7 ? 40 : 70;
}

void LabelTextEditor::setNumLines(int lines)
{
    // Lines below 1 are clamped to 1. The editor takes ownership of the filter (the true
    // argument), and a single-line field needs none because Return does not start a line there.
    numLines = std::max(1, lines);
    textField.setMultiLine(numLines > 1, true);
    textField.setReturnKeyStartsNewLine(numLines > 1);
    if (numLines >= 2)
        textField.setInputFilter(new LimitedNumLinesFilter(numLines), true);
    else
        textField.setInputFilter(nullptr, false);
}

void LabelTextEditor::resized()
{
    const int w = getLabelWidth();
    // Uses the same height rule as getPreferredHeight. The field leaves 27 px on the right for the
    // 24 px drop-down and a 3 px gap, reserved even when there is no drop-down.
    const int height = numLines == 1 ? 26 : numLines * 20;
    textField.setBounds(w, 0, getWidth() - w - 27, height);
    if (dropDown != nullptr)
        dropDown->setBounds(getWidth() - 24, 0, 24, 26);
}

juce::PopupMenu LabelTextEditor::buildLabelMenu() const
{
    juce::PopupMenu menu;
    if (labelSet == nullptr)
        return menu;
    const auto names = labelSet->getLabelNames(false);
    // Item ids are index + 1, since id 0 means a dismissed menu. Empty names get no item but still
    // use up their id, so ids stay in step with the name and colour lists.
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k].isNotEmpty())
            menu.addItem(static_cast<int>(k) + 1, names[k]);
    return menu;
}

void LabelTextEditor::labelChosen(int result)
{
    if (result <= 0 || labelSet == nullptr)
        return;
    const auto names = labelSet->getLabelNames(false);
    const auto colours = labelSet->getLabelColours();
    // Names are re-read here, so an id beyond the current list is ignored. A default label name
    // leaves the text alone, but its colour is still applied.
    if (static_cast<int>(names.size()) < result)
        return;
    const auto& name = names[static_cast<size_t>(result) - 1];
    if (!MarkerLabelSet::isDefaultLabelName(name))
        textField.setText(name, true);
    if (host != nullptr && static_cast<int>(colours.size()) >= result)
        host->setColourFromLabel(colours[static_cast<size_t>(result) - 1]);
}

void LabelTextEditor::showLabelMenu()
{
    // The menu returns asynchronously, and the weak reference drops the result if the editor has
    // been deleted by then.
    juce::WeakReference<LabelTextEditor> weakEditor(this);
    auto done = [weakEditor](int result)
    {
        if (weakEditor != nullptr)
            weakEditor->labelChosen(result);
    };
    auto* track = host != nullptr ? host->getTrack() : nullptr;
    auto& prompts = track != nullptr ? track->getPrompts() : static_cast<MarkerPrompts&>(ModalMarkerPrompts::shared());
    prompts.showMenu(buildLabelMenu(), dropDown != nullptr ? *dropDown : static_cast<juce::Component&>(*this), done);
}
