#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AppSettings;

// The dialog offering a newer version: the download page, this release
// ignored, or later; and a switch for the automatic checks at start-up.
class UpdateDialog : public juce::Component
{
public:
    UpdateDialog(AppSettings& settings, const juce::String& latestVersion, const juce::String& currentVersion,
                 const juce::String& message);

    // Stores the toggle: on sets DontAskIfAutoUpdate to 1, off removes it.
    void saveDontAskSetting();

    void setParentWindow(juce::DialogWindow* window) { m_parentWindow = window; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::Label titleLabel;
    juce::Label versionLabel;
    juce::Label messageLabel;
    juce::HyperlinkButton releaseNotesButton { "View release notes", {} };
    juce::TextButton downloadButton { "Download Page" };
    juce::TextButton ignoreButton { "Ignore this release" };
    juce::TextButton laterButton { "Later" };
    juce::ToggleButton dontAskButton { "Don't check for updates automatically" };

private:
    void close(int result);

    AppSettings& m_settings;
    juce::String m_latestVersion;
    bool m_hasMessage = false;
    juce::DialogWindow* m_parentWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateDialog)
};

// Asks the update service for the latest version of the program, on a short
// thread of its own, and evaluates the reply on the message thread: a newer
// version is offered, failures are logged, and both the failures and the
// "latest version" answer are shown only when the user asked for the check.
//
// The service is named by settings-file values that are empty by default:
// its address, the product and platform tags and the access token. Until all
// are set no query is made. The address must use https; plain http is allowed
// only to 127.0.0.1. The token travels in the request's Authorization header,
// never in the address, and is never logged.
class LatestVersionCheckerAndUpdater : public juce::DeletedAtShutdown, private juce::Thread
{
public:
    LatestVersionCheckerAndUpdater(AppSettings& settings, const juce::String& currentVersion);
    ~LatestVersionCheckerAndUpdater() override;

    // The application-wide checker, made on first use with the program's version.
    static LatestVersionCheckerAndUpdater& getInstance(AppSettings& settings);
    static LatestVersionCheckerAndUpdater* getInstanceWithoutCreating() { return s_instance; }

    // Starts a check unless one is running. A manual request during a run
    // makes that run manual; an automatic one is then ignored.
    void startCheck(bool manual);
    // The start-up check: only while automatic checks are on and no modal window is open.
    static void checkAtStartUp(AppSettings& settings);

    bool isChecking() const { return isThreadRunning(); }
    bool isManualCheck() const { return m_isManualCheck; }

    // Three parts of decimal digits separated by ".".
    static bool isValidVersionString(const juce::String& text);
    // True when both are valid and latest is greater, comparing the parts as numbers.
    static bool isNewerVersion(const juce::String& current, const juce::String& latest);
    static juce::String getCurrentVersionString();
    // An https address, or an http one whose host is 127.0.0.1.
    static bool isAllowedServiceAddress(const juce::String& address);

    // Shows a notice ("App Update" and a text). By default an asynchronous
    // message box over the parent window.
    std::function<void(juce::MessageBoxIconType, const juce::String& title, const juce::String& text)> onNotice;
    // Offers a newer version; by default the update dialog.
    std::function<void(const juce::String& latest, const juce::String& message)> onNewVersion;
    void setParentWindow(juce::Component* window) { m_parentWindow = window; }

    void askUserAboutNewVersion(const juce::String& latest, const juce::String& message);
    juce::DialogWindow* getDialogWindow() const { return m_dialogWindow.get(); }

private:
    struct Request
    {
        juce::URL url;
        juce::String headers;
    };

    // The query, or nothing (with the reason logged) when the service is not set up.
    std::optional<Request> makeRequest() const;
    void run() override;
    void handleReply(int status, const juce::String& body);
    void reportFailure(int status, const juce::String& reason, const juce::String& body);
    void showUpToDate();
    void showNotice(juce::MessageBoxIconType icon, const juce::String& text);
    void dialogClosed(int result);
    juce::String settingValue(const juce::Identifier& key) const;

    static inline LatestVersionCheckerAndUpdater* s_instance = nullptr;

    AppSettings& m_settings;
    juce::String m_currentVersion;
    bool m_isManualCheck = false;
    Request m_request;
    std::mutex m_streamLock;
    juce::WebInputStream* m_stream = nullptr;
    juce::Component::SafePointer<juce::Component> m_parentWindow;
    std::unique_ptr<juce::DialogWindow> m_dialogWindow;
    juce::WeakReference<LatestVersionCheckerAndUpdater> m_self;

    JUCE_DECLARE_WEAK_REFERENCEABLE(LatestVersionCheckerAndUpdater)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LatestVersionCheckerAndUpdater)
};
