/*
 * Implements the tool window and the key forwarder it may attach. The constructor configures the
 * window and places it from its saved state, from an explicit position, or by centring it over the
 * main window's content. It then shows the window, takes over the owner slot and, if asked,
 * attaches the forwarder. Closing runs the onClose callback, clears the slot and deletes the
 * window, and the destructor writes the window state back under the settings key. The forwarder
 * offers unused keys first to the main window's key mappings and then up the main window's parent
 * chain.
 */
#include "ui/main/FloatingToolWindow.h"

#include "ui/look/ThemeColours.h"
#include "ui/main/MainWindow.h"

bool KeyListenerForwarder::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // The SafePointer turns null if the target is deleted during the listener call, and the checks
    // below rely on that to stop before using a deleted component.
    juce::Component::SafePointer<juce::Component> component(target);
    if (component == nullptr)
        return false;
    if (targetListener != nullptr)
    {
        const bool used = targetListener->keyPressed(key, component);
        if (used || component == nullptr)
            return used;
    }
    // Then the window's own handler and its parents', which take no listener's part in the result.
    while (component != nullptr && !component->keyPressed(key))
        component = component->getParentComponent();
    return false;
}

bool KeyListenerForwarder::keyStateChanged(bool isKeyDown, juce::Component*)
{
    return target != nullptr && target->keyStateChanged(isKeyDown);
}

FloatingToolWindow::FloatingToolWindow(Options options, juce::Component* content, FloatingToolWindow** ownerSlot,
                                       juce::ValueTree windowPositions, juce::Component* mainWindow)
    : juce::DialogWindow(options.title,
                         content != nullptr ? content->findColour(ThemeColours::surface2) : juce::Colours::black, true,
                         true, 1.0f)
    , m_settingsKey(options.settingsKey)
    , m_ownerSlot(ownerSlot)
    , m_onClose(options.onClose)
    , m_windowPositions(std::move(windowPositions))
{
    setUsingNativeTitleBar(options.useNativeTitleBar);
    setResizable(options.resizable, false);
    setResizeLimits(options.minWidth, options.minHeight, options.maxWidth, options.maxHeight);
    setContentOwned(content, false);

    const auto stored
        = m_settingsKey.isNotEmpty() ? m_windowPositions[juce::Identifier(m_settingsKey)].toString() : juce::String();
    // A saved state wins over options.position, which wins over centring, and an empty settings
    // key always falls through to the later branches.
    if (stored.isNotEmpty())
        restoreWindowStateFromString(stored);
    else if (options.position.has_value())
        setBounds(options.position->x, options.position->y, options.width, options.height);
    else
    {
        setSize(options.width, options.height);
        auto* over = mainWindow;
        if (auto* document = dynamic_cast<juce::ResizableWindow*>(mainWindow))
            over = document->getContentComponent();
        if (over != nullptr && over->isShowing())
            setCentrePosition(over->getScreenBounds().getCentre());
        else
            centreWithSize(options.width, options.height);
    }
    // Any bit in the low byte keeps the window on top, not only alwaysOnTop, while forwardKeys
    // sits above that byte and is not affected.
    if ((options.flags & 0xff) != 0)
        setAlwaysOnTop(true);
    setVisible(true);

    if (m_ownerSlot != nullptr)
    {
        // The slot points at this window before the previous one is deleted, so the previous
        // destructor sees the slot no longer holds it and leaves the slot alone.
        auto* previous = *m_ownerSlot;
        *m_ownerSlot = this;
        delete previous;
    }
    if ((options.flags & forwardKeys) != 0 && mainWindow != nullptr)
    {
        m_forwarder.target = mainWindow;
        if (auto* main = dynamic_cast<MainWindow*>(mainWindow))
            m_forwarder.targetListener = main->getKeyMappingListener();
        addKeyListener(&m_forwarder);
    }
}

FloatingToolWindow::~FloatingToolWindow()
{
    removeKeyListener(&m_forwarder);
    if (m_settingsKey.isNotEmpty())
        m_windowPositions.setProperty(juce::Identifier(m_settingsKey), getWindowStateAsString(), nullptr);
    if (m_ownerSlot != nullptr && *m_ownerSlot == this)
        *m_ownerSlot = nullptr;
    m_onClose = nullptr;
}

float FloatingToolWindow::getDesktopScaleFactor() const
{
    return 1.0f * juce::Desktop::getInstance().getGlobalScaleFactor();
}

void FloatingToolWindow::paint(juce::Graphics& g)
{
    if (auto* content = getContentComponent())
        g.fillAll(content->findColour(ThemeColours::surface2));
    juce::DocumentWindow::paint(g);
}

void FloatingToolWindow::closeButtonPressed()
{
    if (m_onClose)
        m_onClose();
    if (m_ownerSlot != nullptr && *m_ownerSlot == this)
        *m_ownerSlot = nullptr;
    // The destructor runs here and saves the position, so no member may be touched after this
    // line.
    delete this;
}

bool FloatingToolWindow::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}
