/*
 * Builds and runs the modal tip dialog from an AppTipSpec. The constructor fills a title, a
 * read-only body, an optional bullet list with its header and the optional check box, then sizes
 * itself from the same block heights that resized and paint use. ShowDialog wraps it in a panel
 * with one or two buttons and launches it asynchronously; on close, finish turns the result code
 * and check box into an AppTipResult and may store a suppression flag. That flag lives in a
 * settings tree that setSettingsTree must install first, and shouldShowTip reads it back.
 */
#include "ui/main/TipDialog.h"

#include "app/AppSettings.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/DialogPanelWithOkClose.h"
#include "ui/look/ThemeColours.h"

namespace
{
// Shared by every dialog and both static methods. Null means suppression is neither read nor
// written.
juce::ValueTree* tipSettings = nullptr;

constexpr int dialogWidth = 500;
constexpr int panelMargin = 12;

void styleReadOnlyEditor(juce::TextEditor& editor, juce::Colour textColour, float fontHeight)
{
    // Word-wrapped, read-only and caret-less, with every background and outline colour
    // transparent, so the editor reads as plain text on the card.
    editor.setMultiLine(true, true);
    editor.setReadOnly(true);
    editor.setCaretVisible(false);
    editor.setPopupMenuEnabled(false);
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
        editor.setColour(id, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::textColourId, textColour);
    editor.setFont(juce::Font(fontHeight));
}

// The first document window on the desktop: the main window.
juce::Component* findMainWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DocumentWindow*>(juce::TopLevelWindow::getTopLevelWindow(i));
            window != nullptr && dynamic_cast<juce::DialogWindow*>(window) == nullptr)
            return window;
    return nullptr;
}
} // namespace

AppTipDialog::AppTipDialog(const AppTipSpec& spec)
    : m_spec(spec)
{
    titleLabel.setText(m_spec.headline, juce::dontSendNotification);
    titleLabel.setColour(juce::Label::textColourId, findColour(ThemeColours::controlPrimary));
    titleLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setFont(juce::Font(22.0f, juce::Font::bold));
    addAndMakeVisible(titleLabel);

    const auto textColour = findColour(ThemeColours::surface2).contrasting(0.92f);
    styleReadOnlyEditor(bodyEditor, textColour, 18.0f);
    bodyEditor.setText(m_spec.body, false);
    addAndMakeVisible(bodyEditor);

    // An explicit details header wins. Otherwise a non-zero kind picks "Helpful details" and zero
    // picks "Why this matters".
    const auto header = m_spec.detailsHeader.isNotEmpty() ? m_spec.detailsHeader
        : m_spec.kind != 0                                ? juce::String("Helpful details")
                                                          : juce::String("Why this matters");
    headerLabel.setText(header, juce::dontSendNotification);
    headerLabel.setColour(juce::Label::textColourId, textColour.withAlpha(static_cast<juce::uint8>(0xE6)));
    headerLabel.setJustificationType(juce::Justification::centredLeft);
    headerLabel.setFont(juce::Font(16.0f, juce::Font::bold));

    styleReadOnlyEditor(bulletEditor, textColour, 16.0f);
    juce::StringArray bullets;
    for (const auto& detail : m_spec.details)
        bullets.add("- " + detail);
    bulletEditor.setText(bullets.joinIntoString("\n"), false);

    // The header and bullets are added as children but shown only when there are details. The
    // bullet text is still filled in either way.
    const bool hasBullets = !m_spec.details.isEmpty();
    addChildComponent(headerLabel);
    addChildComponent(bulletEditor);
    headerLabel.setVisible(hasBullets);
    bulletEditor.setVisible(hasBullets);

    addChildComponent(dontShowAgainButton);
    dontShowAgainButton.setVisible(m_spec.showDontShowAgain);

    // The 30 extra pixels with the check box make room for its row below the card. Example with a
    // body, three details and the box: 94 + 94 + 110 gives a height of 298.
    const int baseHeight = m_spec.showDontShowAgain ? 94 : 64;
    setSize(dialogWidth, baseHeight + getBodyBlockHeight() + getBulletBlockHeight());
}

AppTipDialog::~AppTipDialog() = default;

void AppTipDialog::setSettingsTree(juce::ValueTree* settingsTree)
{
    tipSettings = settingsTree;
}

bool AppTipDialog::shouldShowTip(const juce::String& tipName)
{
    if (tipName.isEmpty())
        return false;
    // No tree means every named tip is shown. A missing property also reads as not suppressed.
    return tipSettings == nullptr
        || !static_cast<bool>(tipSettings->getProperty(AppSettings::getTipSuppressedId(tipName), false));
}

int AppTipDialog::getBodyBlockHeight() const
{
    if (m_spec.body.isEmpty())
        return 20;
    // An empty body still reserves 20 pixels. With a body, 10 more are kept when a bullet list
    // follows.
    return m_spec.details.isEmpty() ? 84 : 94;
}

int AppTipDialog::getBulletBlockHeight() const
{
    const int count = m_spec.details.size();
    if (count == 0)
        return 16;
    // One detail gets 80 (24 is below 48). Two or more get 24 per line plus 38, so 2 gives 86 and
    // 3 gives 110. No details keep 16.
    return 24 * count < 48 ? 80 : 24 * count + 38;
}

AppTipResult AppTipDialog::finish(int resultCode)
{
    AppTipResult result;
    // With a single button there is nothing to accept, so accepted stays false whatever the result
    // code.
    result.accepted = m_spec.extraButtonText.isNotEmpty() && resultCode != 0;
    if (m_spec.showDontShowAgain)
    {
        result.dontShowAgain = dontShowAgainButton.getToggleState();
        // Suppression is stored only for a named tip with a settings tree installed, and only ever
        // set to true, never cleared here.
        if (result.dontShowAgain && m_spec.name.isNotEmpty() && tipSettings != nullptr)
            tipSettings->setProperty(AppSettings::getTipSuppressedId(m_spec.name), true, nullptr);
    }
    return result;
}

void AppTipDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Each block takes the smaller of its wanted size and what is left, so a short window squeezes
    // the lower blocks to zero. Example for 500 x 298 with body, three details and the box: the
    // card top is at 40 and its height 204. The body goes at y 70 with height 54, the header at
    // 134 with height 18, and the bullets at 156 with height 72, all 432 wide.
    const int inside = std::max(h - 32, 0);
    const int fullWidth = std::max(w - 36, 0);

    const int titleHeight = std::min(inside, 30);
    titleLabel.setBounds(18, 16, fullWidth, titleHeight);

    int rest = inside - titleHeight;
    const int gap = std::min(rest, 10);
    const int top = titleHeight + gap;
    rest -= gap;
    const int card = std::min(rest, getBodyBlockHeight() + getBulletBlockHeight());

    // Content sits 34 pixels from the left, 16 inside the card, and is 32 pixels narrower than the
    // card; below that width it collapses to zero.
    const int innerWidth = w - 36 > 32 ? w - 68 : 0;
    int y = top + 30;
    int free = std::max(card - 28, 0);

    if (m_spec.body.isNotEmpty())
    {
        const int bodyHeight = std::min(free, 54);
        bodyEditor.setBounds(34, y, innerWidth, bodyHeight);
        y += bodyHeight;
        free -= bodyHeight;
    }
    else
        bodyEditor.setBounds({});

    if (!m_spec.details.isEmpty())
    {
        const int headerGap = std::min(free, 10);
        const int headerHeight = std::min(free - headerGap, 18);
        headerLabel.setBounds(34, y + headerGap, innerWidth, headerHeight);
        y += headerGap + headerHeight;
        free -= headerGap + headerHeight;
        const int bulletGap = std::min(free, 4);
        y += bulletGap;
        free -= bulletGap;
        const int count = m_spec.details.size();
        // A single bullet gets 42 pixels so a wrapped line still fits. Otherwise each bullet gets
        // one 24-pixel line, cut to the space left.
        bulletEditor.setBounds(34, y, innerWidth, std::min(free, count == 1 ? 42 : 24 * count));
    }
    else
    {
        headerLabel.setBounds({});
        bulletEditor.setBounds({});
    }

    if (m_spec.showDontShowAgain)
    {
        // The box goes below the card, after up to 10 pixels of gap, with its height limited by
        // what remains of rest.
        const int boxGap = std::min(rest - card, 10);
        dontShowAgainButton.setBounds(18, top + card + boxGap + 16, fullWidth, std::min(rest - card - boxGap, 24));
    }
}

void AppTipDialog::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int inside = std::max(getHeight() - 32, 0);
    const int fullWidth = std::max(w - 36, 0);
    // p and f mirror the title and gap sizes of resized, shifted by 2. The divider falls at y 50
    // and the card starts at y 56 for a normal height.
    const int p = std::min(inside, 32);
    const int f = std::min(inside - p, 8);

    g.fillAll(findColour(ThemeColours::surface1));
    g.setColour(findColour(ThemeColours::controlPrimary).withAlpha(static_cast<juce::uint8>(0x8C)));
    g.fillRect(18, 18 + p, fullWidth, 1);

    const juce::Rectangle<int> card(18, p + f + 16, fullWidth,
                                    std::min(inside - p - f, getBodyBlockHeight() + getBulletBlockHeight()));
    // Only the application's look-and-feel gets the rounded, outlined card; any other gets a plain
    // filled rectangle.
    if (dynamic_cast<AppLookAndFeel*>(&getLookAndFeel()) != nullptr)
    {
        // The application's card: a rounded panel in Surface 2 edged in Control Primary.
        g.setColour(findColour(ThemeColours::surface2));
        g.fillRoundedRectangle(card.toFloat(), 4.0f);
        g.setColour(findColour(ThemeColours::controlPrimary));
        g.drawRoundedRectangle(card.toFloat().reduced(0.6f), 4.0f, 1.2f);
    }
    else
    {
        g.setColour(findColour(ThemeColours::surface2));
        g.fillRect(card);
    }
    // A faint square outline is drawn in both cases, over the rounded edge when there is one.
    g.setColour(findColour(ThemeColours::controlPrimary).withAlpha(static_cast<juce::uint8>(0x29)));
    g.drawRect(card, 1);
}

void AppTipDialog::ShowDialog(const AppTipSpec& spec, juce::Component* parent,
                              std::function<void(AppTipResult)> onClosed)
{
    auto* dialog = new AppTipDialog(spec);
    // With an extra button the OK button carries its text and the cancel button carries
    // buttonText. Otherwise the single OK button carries buttonText.
    const bool twoButtons = spec.extraButtonText.isNotEmpty();
    auto* panel
        = new DialogPanelWithOkClose(dialog, panelMargin, dialog->findColour(ThemeColours::surface1), twoButtons);
    panel->getOkButton().setButtonText(twoButtons ? spec.extraButtonText : spec.buttonText);
    if (twoButtons)
        panel->getCancelButton().setButtonText(spec.buttonText);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(panel);
    options.dialogTitle = spec.windowTitle.isNotEmpty() ? spec.windowTitle : juce::String(CADENZO_APP_NAME);
    options.dialogBackgroundColour = dialog->findColour(ThemeColours::surface1);
    // With no parent and no main window found this is null.
    options.componentToCentreAround = parent != nullptr ? parent : findMainWindow();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    // launchAsync returns at once; the window owns the panel and with it the dialog.
    auto* window = options.launchAsync();
    // Kept on top so the tip stays above other windows of the application.
    window->setAlwaysOnTop(true);
    juce::ModalComponentManager::getInstance()->attachCallback(
        window,
        juce::ModalCallbackFunction::create(
            [safeDialog = juce::Component::SafePointer<AppTipDialog>(dialog), onClosed](int resultCode)
            {
                // The window deletes the dialog only after its callbacks have run.
                if (auto* tip = safeDialog.getComponent())
                {
                    const auto result = tip->finish(resultCode);
                    if (onClosed)
                        onClosed(result);
                }
            }));
}
