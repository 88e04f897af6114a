#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SlidingSidePanel;

// The sliding panel's title bar: the title with a Pin and a Dismiss button.
class SidePanelHeader : public juce::Component
{
public:
    explicit SidePanelHeader(SlidingSidePanel& owner);

    juce::DrawableButton& getPinButton() { return m_pin; }
    juce::DrawableButton& getDismissButton() { return m_dismiss; }

    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    SlidingSidePanel& m_owner;
    juce::Label m_title;
    juce::DrawableButton m_pin { "Pin", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton m_dismiss { "Dismiss", juce::DrawableButton::ImageOnButtonBackground };
};

// A panel that slides in from one edge of its parent over the parent's other
// children, with a title bar, a shadow strip along its inner edge that also
// serves as a grip for dragging the width, and click-outside-to-close.
class SlidingSidePanel : public juce::Component, private juce::ComponentListener
{
public:
    static constexpr int minDragWidth = 100;
    static constexpr int maxDragWidth = 550;

    SlidingSidePanel(juce::StringRef title, int width, bool onLeft, juce::Component* content = nullptr,
                     bool ownsContent = false);
    ~SlidingSidePanel() override;

    // Slides the panel in or out (only while it has a parent).
    void showOrHide(bool show);
    bool isPanelShown() const { return m_isShowing; }

    void setContent(juce::Component* content, bool owned);
    juce::Component* getContent() const { return m_content; }
    void setTitleBarComponent(juce::Component* titleBar, bool keepDismissButton, bool owned);
    juce::Component* getTitleBarComponent() const { return m_titleBar; }
    juce::String getTitleText() const { return m_titleLabel.getText(); }
    int getTitleBarHeight() const { return m_titleBarHeight; }
    juce::Button& getDismissButton() { return m_dismissButton; }

    // Where the panel sits in its parent for its current state.
    juce::Rectangle<int> boundsInParent() const;

    int panelWidth;
    std::function<void()> onPanelMove;
    std::function<void(bool)> onPanelShowHide;
    std::function<void()> onDismiss;
    std::function<void()> onPin;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override { }

    // Mouse events of every component, as the desktop's global listener passes them on.
    void globalMouseMove(const juce::MouseEvent& event);
    void globalMouseDown(const juce::MouseEvent& event);
    void globalMouseDrag(const juce::MouseEvent& event);
    void globalMouseUp(const juce::MouseEvent& event);

private:
    struct GlobalMouse : juce::MouseListener
    {
        explicit GlobalMouse(SlidingSidePanel& panel)
            : owner(panel)
        {
        }
        void mouseMove(const juce::MouseEvent& e) override { owner.globalMouseMove(e); }
        void mouseDown(const juce::MouseEvent& e) override { owner.globalMouseDown(e); }
        void mouseDrag(const juce::MouseEvent& e) override { owner.globalMouseDrag(e); }
        void mouseUp(const juce::MouseEvent& e) override { owner.globalMouseUp(e); }
        SlidingSidePanel& owner;
    };

    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
    void replace(juce::Component*& slot, bool& slotOwned, juce::Component* with, bool owned);

    juce::Component* m_parent = nullptr;
    juce::Component* m_titleBar = nullptr;
    bool m_ownsTitleBar = false;
    juce::Component* m_content = nullptr;
    bool m_ownsContent = false;
    juce::Label m_titleLabel;
    juce::ShapeButton m_dismissButton;
    juce::Rectangle<int> m_shadowArea;
    bool m_isOnLeft;
    bool m_isShowing = false;
    int m_shadowWidth = 15;
    int m_titleBarHeight = 40;
    juce::Rectangle<int> m_boundsAtPress;
    bool m_resizing = false;
    bool m_showDismissButton = true;
    int m_gripExtra = 5;
    GlobalMouse m_globalMouse { *this };
};
