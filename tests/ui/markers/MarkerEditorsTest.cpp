/*
 * Tests the label text editor on its own, the marker edit control and the edit dialog owned by a
 * track. The checks cover preferred sizes and layout, the line limit, undo steps per edit,
 * change-all and the colour popup. They also cover label choice, and how the dialog follows the
 * selection, closes, reopens where it was and survives deletes. pump runs the message loop so that
 * queued updates are written to the markers before the checks. RecordingEditor and RecordingTrack
 * replace the editor the track creates, so a test can see whether each edit ended cancelled (1) or
 * not (0).
 */
#include "ui/look/ColorEditorComponent.h"
#include "ui/markers/EditMarkerDialogWindow.h"
#include "ui/markers/LabelTextEditor.h"
#include "ui/markers/MarkerEditControl.h"
#include "ui/markers/MarkerTrackFixture.h"

namespace
{
void pump(int milliseconds = 30)
{
    // Runs the message loop for the given time, so posted callbacks such as deferred marker writes
    // are delivered before the next check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

std::shared_ptr<MarkerLabelSet> labelSetOf(int count)
{
    auto labels = std::make_shared<MarkerLabelSet>(juce::ValueTree(IDs::SectionLabelSet));
    for (int i = 0; i < count; ++i)
        labels->addLabel("Label " + juce::String(i), juce::String::toHexString(0xff102030 + i * 0x10), false);
    return labels;
}

TEST(LabelTextEditorTest, HeightsAndLayoutFollowTheLinesAndTheCaption)
{
    const std::pair<int, int> heights[] = { { 1, 26 }, { 2, 40 }, { 3, 60 } };
    for (const auto& [lines, height] : heights)
    {
        LabelTextEditor editor(nullptr, lines);
        EXPECT_EQ(editor.getPreferredHeight(), height);
        // The preferred width is -1 and only the height is fixed: 26 px for one line, 40 for two
        // and 60 for three.
        EXPECT_EQ(editor.getPreferredSize(), juce::Point<int>(-1, height));
    }

    LabelTextEditor editor(labelSetOf(2), 1);
    EXPECT_EQ(editor.getLabelWidth(), 40);
    editor.setSize(300, 26);
    // The label takes the first 40 px and the field the next 233 px. The drop-down button fills
    // 276-300, which leaves a 3 px gap.
    EXPECT_EQ(editor.getTextField().getBounds(), juce::Rectangle<int>(40, 0, 233, 26));
    ASSERT_NE(editor.getDropDownButton(), nullptr);
    EXPECT_EQ(editor.getDropDownButton()->getBounds(), juce::Rectangle<int>(276, 0, 24, 26));
    editor.getCaption().setText("Lyric:", juce::dontSendNotification);
    EXPECT_EQ(editor.getLabelWidth(), 40);
    editor.getCaption().setText("Message", juce::dontSendNotification);
    // "Lyric:" still fits the 40 px minimum, while "Message" widens the label to 70 px.
    EXPECT_EQ(editor.getLabelWidth(), 70);
}

TEST(LabelTextEditorTest, ATwoLineEditorRefusesAThirdLine)
{
    LabelTextEditor editor(nullptr, 2);
    auto& field = editor.getTextField();
    field.setText("one");
    field.insertTextAtCaret("\ntwo");
    field.insertTextAtCaret("\nthree");
    // The second newline is refused, so the field keeps two lines.
    EXPECT_EQ(juce::StringArray::fromLines(field.getText()).size(), 2);
    // Going back to one line turns off newline on Return and removes the input filter.
    editor.setNumLines(1);
    EXPECT_FALSE(field.getReturnKeyStartsNewLine());
    EXPECT_EQ(field.getInputFilter(), nullptr);
}

using MarkerEditorsTest = MarkerTrackTestBase;

TEST_F(MarkerEditorsTest, ThePlainPanelPrefers340By121InA344By149Window)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    track->editMarkerInDialog({ marker(0) }, 0);
    auto* dialog = track->getEditDialog();
    ASSERT_NE(dialog, nullptr);
    auto* control = dialog->getEditControl();
    ASSERT_NE(control, nullptr);
    // The window is 4 px wider and 28 px taller than the panel it holds.
    EXPECT_EQ(control->getPreferredSize(), juce::Point<int>(340, 121));
    EXPECT_EQ(dialog->getWidth(), 344);
    EXPECT_EQ(dialog->getHeight(), 149);
    // The window takes the marker name that the fixture's track was built with.
    EXPECT_EQ(dialog->getName(), "Chord");
}

TEST_F(MarkerEditorsTest, TypingAColourAndTypingAgainAreThreeSteps)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    MarkerEditControl control(track.get(), 1, true, false, true, nullptr, nullptr);
    control.setEditedMarkers({ marker(0) }, 0);
    pump();
    auto& field = control.getEditor().getTextField();
    // The true argument sends change notifications, so each typed text counts as an edit.
    field.setText("Bri", true);
    pump();
    control.getColourValue() = "FF00FF00";
    pump();
    field.setText("Bridge", true);
    pump();
    EXPECT_EQ(marker(0)->getText(), "Bridge");
    EXPECT_EQ(marker(0)->getColour(), juce::Colour(0xff00ff00));

    // The typed colour lies between the two text edits, so "Bri" and "Bridge" stay separate undo
    // steps. The step names use the track name "Chords".
    const char* expected[] = { "Chords marker text", "marker color", "Chords marker text" };
    for (int i = 2; i >= 0; --i)
    {
        EXPECT_EQ(undo.getUndoDescription(), expected[i]);
        undo.undo();
    }
    EXPECT_EQ(marker(0)->getText(), "a");
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MarkerEditorsTest, ChangeAllReachesOnlyMarkersThatHadTheTextAtLoad)
{
    makeTrack(true, { { 0, 2, "V" }, { 2, 4, "V" }, { 4, 6, "X" }, { 6, 8, "Y" } });
    MarkerEditControl control(track.get(), 1, true, false, true, nullptr, nullptr);
    control.setEditedMarkers({ marker(0) }, 0);
    pump();
    // Marker 2 gets "V" only after the load, so change-all must not reach it.
    marker(2)->setMarkerText("V", nullptr);
    // The toggle is set without a notification; only the following text edit acts on it.
    control.getChangeAllToggle().setToggleState(true, juce::dontSendNotification);
    control.getEditor().getTextField().setText("Chorus", true);
    pump();
    EXPECT_EQ(texts(), "ChorusChorusVY");

    // A load never writes the markers; "<...>" stands for an empty text.
    control.setEditedMarkers({ marker(3) }, 0);
    pump();
    EXPECT_EQ(marker(3)->getText(), "Y");
    control.getChangeAllToggle().setToggleState(false, juce::dontSendNotification);
    control.getEditor().getTextField().setText("<default>", true);
    pump();
    // With change-all off, the next edit writes only the loaded marker 3.
    EXPECT_EQ(marker(3)->getText(), "");
}

TEST_F(MarkerEditorsTest, NineLabelsGiveA300By84PopupAndASwatchClickPicksAndCloses)
{
    EXPECT_EQ(ColorEditorComponent::popupSizeFor(224, 4, 9), juce::Rectangle<int>(300, 84));
    // The two sizes differ only in the first argument. With 224 the popup is 84 px high, with 58
    // it is 400 px high, and both are 300 px wide.
    EXPECT_EQ(ColorEditorComponent::popupSizeFor(58, 4, 9), juce::Rectangle<int>(300, 400));

    auto labels = labelSetOf(9);
    // Label 4 gets a half-transparent colour, to show that picking it gives an opaque value.
    labels->setLabelColour(4, juce::Colour(0x80a1b2c3));
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    track->setLabelSet(labels);
    track->editMarkerInDialog({ marker(0) }, 0);
    auto* control = track->getEditDialog()->getEditControl();
    auto& cell = control->getColourEditor();
    cell.showPopupIfNotActive();
    pump();
    ASSERT_TRUE(cell.isPopupActive());
    auto* popup = cell.getPicker().getParentComponent();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getWidth(), 300);
    EXPECT_EQ(popup->getHeight(), 84);

    auto* swatch = cell.getPicker().getSwatchComponent(4);
    ASSERT_NE(swatch, nullptr);
    const juce::Point<float> centre(5.0f, 5.0f);
    // A left press at (5, 5) inside swatch 4 is enough to pick it.
    swatch->mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre,
                                       juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, swatch, swatch,
                                       juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false));
    // A longer pump lets the popup close and the colour reach the marker.
    pump(100);
    // The 0x80 alpha of the label colour becomes FF in the value and on the marker.
    EXPECT_EQ(control->getColourValue().toString(), "FFA1B2C3");
    EXPECT_FALSE(cell.isPopupActive());
    EXPECT_EQ(marker(0)->getColour(), juce::Colour(0xffa1b2c3));
}

TEST_F(MarkerEditorsTest, ChoosingALabelSetsTextAndColourAndALateAnswerFindsNoEditor)
{
    auto labels = std::make_shared<MarkerLabelSet>(juce::ValueTree(IDs::SectionLabelSet));
    labels->addLabel("Verse*", "ff112233", false);
    labels->addLabel("<default>", "ff445566", false);
    labels->addLabel("Outro", "ff336699", false);
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    track->setLabelSet(labels);
    auto control = std::make_unique<MarkerEditControl>(track.get(), 1, true, false, true, labels, nullptr);
    control->setEditedMarkers({ marker(0) }, 0);
    auto& editor = control->getEditor();

    editor.labelChosen(1);
    // The label's star is stripped from the inserted text.
    EXPECT_EQ(editor.getTextField().getText(), "Verse");
    EXPECT_EQ(control->getColourValue().toString(), "FF112233");
    editor.labelChosen(2);
    // Choosing the "<default>" label leaves the text as it was and changes only the colour.
    EXPECT_EQ(editor.getTextField().getText(), "Verse");
    EXPECT_EQ(control->getColourValue().toString(), "FF445566");
    // The colour the markers had at load clears the value.
    editor.labelChosen(3);
    EXPECT_EQ(control->getColourValue().toString(), "");
    editor.labelChosen(9);
    EXPECT_EQ(editor.getTextField().getText(), "Outro");

    ASSERT_NE(editor.getDropDownButton(), nullptr);
    editor.getDropDownButton()->onClick();
    ASSERT_EQ(prompts.menus.size(), 1u);
    control.reset();
    // The answer comes after the control is destroyed, so marker 0 keeps its original text.
    prompts.menus.front().done(1);
    EXPECT_EQ(marker(0)->getText(), "a");
}

// A label editor that records how the edit ended.
class RecordingEditor : public LabelTextEditor
{
public:
    // Keeps a reference to the caller's vector, which must outlive the editor.
    RecordingEditor(std::vector<int>& endings)
        : LabelTextEditor(nullptr, 1)
        , ends(endings)
    {
    }
    // Records 1 for a cancelled ending and 0 otherwise, and reports success in both cases.
    bool applyToMarkers(bool cancelled) override
    {
        ends.push_back(cancelled ? 1 : 0);
        return true;
    }
    std::vector<int>& ends;
};

class RecordingTrack : public MarkerTrack
{
public:
    using MarkerTrack::MarkerTrack;
    // Every editor the track creates is a RecordingEditor that writes into this track's endings.
    std::unique_ptr<MarkerEditControl> CreateMarkerEditor() override
    {
        return std::make_unique<MarkerEditControl>(this, 1, true, false, true, getLabelSet(),
                                                   new RecordingEditor(endings));
    }
    std::vector<int> endings;
};

class EditDialogTest : public MarkerTrackTestBase
{
protected:
    std::unique_ptr<MarkerTrack> createTrack(bool contiguous) override
    {
        // Builds a RecordingTrack named "Structure", whose markers are named "Section".
        return std::make_unique<RecordingTrack>(markers, "Structure", viewArea, snapping, plainFactory(), 0x231000E,
                                                "Section", contiguous);
    }
    // The cast holds because createTrack always makes a RecordingTrack. It is valid only after
    // makeTrack has set track.
    std::vector<int>& endings() { return static_cast<RecordingTrack&>(*track).endings; }
};

TEST_F(EditDialogTest, TheDialogFollowsTheSelectionAndClosesCancelledWhenItEmpties)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 6, "c" } });
    track->selectMarker(marker(0));
    track->editMarkerInDialog(track->getSelectedMarkers(), 0);
    auto* dialog = track->getEditDialog();
    ASSERT_NE(dialog, nullptr);
    // Selecting another marker while the dialog is open adds it to the same dialog instead of
    // opening a new one.
    track->selectMarker(marker(2));
    EXPECT_EQ(track->getEditDialog(), dialog);
    EXPECT_EQ(dialog->getEditControl()->getEditedMarkers(), (std::vector<GenericMarker*> { marker(0), marker(2) }));

    track->deselectMarker(marker(0));
    EXPECT_EQ(dialog->getEditControl()->getEditedMarkers(), std::vector<GenericMarker*> { marker(2) });
    EXPECT_TRUE(endings().empty());
    // Deselecting the last edited marker closes the dialog and ends the edit as cancelled.
    track->deselectMarker(marker(2));
    EXPECT_EQ(track->getEditDialog(), nullptr);
    EXPECT_EQ(endings(), std::vector<int> { 1 });
    // Lets queued messages run before the dialog is opened again.
    pump();

    // The close button cancels too.
    track->selectMarker(marker(1));
    track->editMarkerInDialog(track->getSelectedMarkers(), 0);
    track->getEditDialog()->closeButtonPressed();
    EXPECT_EQ(track->getEditDialog(), nullptr);
    // Closing with the close button records a second cancelled ending.
    EXPECT_EQ(endings(), (std::vector<int> { 1, 1 }));
    pump();
}

TEST_F(EditDialogTest, TheDialogReopensWhereItWasLeft)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    track->editMarkerInDialog({ marker(0) }, 0);
    track->getEditDialog()->setTopLeftPosition(123, 145);
    const auto moved = track->getEditDialog()->getBounds();
    track->closeEditDialog();
    pump();
    // Closing stores the window position in the host under the dialog's key, and the next open
    // reads it back.
    EXPECT_TRUE(host.getWindowPosition(EditMarkerDialogWindow::positionKey).isNotEmpty());
    track->editMarkerInDialog({ marker(1) }, 0);
    ASSERT_NE(track->getEditDialog(), nullptr);
    EXPECT_EQ(track->getEditDialog()->getBounds(), moved);
}

TEST_F(EditDialogTest, DeleteMovesThePanelOnAndNeverLeavesItOnADeletedMarker)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 6, "c" } });
    track->selectMarker(marker(1));
    track->editMarkerInDialog(track->getSelectedMarkers(), 0);
    auto* control = track->getEditDialog()->getEditControl();
    control->getDeleteButton().triggerClick();
    pump();
    EXPECT_EQ(texts(), "ac");
    ASSERT_NE(track->getEditDialog(), nullptr);
    // After b is deleted, the panel moves on to c, which is now at index 1.
    EXPECT_EQ(control->getEditedMarkers(), std::vector<GenericMarker*> { marker(1) });
    EXPECT_EQ(control->getCurrentIndex(), 1);
    EXPECT_EQ(undo.getUndoDescription(), "Delete marker(s)");

    // Deleting the last marker left moves back; with none left it closes.
    control->getDeleteButton().triggerClick();
    pump();
    EXPECT_EQ(texts(), "a");
    // With c gone there is no marker to the right, so the panel moves back to a.
    EXPECT_EQ(control->getEditedMarkers(), std::vector<GenericMarker*> { marker(0) });
}
} // namespace
