/*
 * Checks an update service for a newer release and offers it in a modal dialog. A single
 * application-wide checker builds the query from settings-file values, runs it on its own thread,
 * and posts the status and body back to the message thread. There, handleReply validates the JSON
 * and then opens UpdateDialog, logs a failure or reports the program as current. The dialog writes
 * the don't-ask and ignored-release choices straight to the settings file and ends its window's
 * modal state with 1 for download and -1 otherwise. The checker's modal callback then opens the
 * download page for 1. Notices reach the user only for manual checks.
 */
#include "ui/main/UpdateCheck.h"

#include "app/AppSettings.h"
#include "core/Identifiers.h"
#include "platform/SystemOpener.h"
#include "ui/look/ThemeColours.h"

namespace
{
constexpr const char* productName = CADENZO_APP_NAME;
// Passed to the web stream as its connection timeout, in milliseconds.
constexpr int connectionTimeoutMs = 10000;
// How long the destructor waits for the query's thread after cancelling its stream, in
// milliseconds.
constexpr int stopTimeoutMs = 6000;
// Larger replies are cut: the reply is one small JSON object.
constexpr size_t maxBodyBytes = 1 << 20;
// Only this many characters of a failing reply's body go into the log line.
constexpr int loggedBodyChars = 512;

const juce::String noticeTitle = "App Update";

// Opens a well-formed web page in the desktop's browser.
bool openInBrowser(const juce::String& address)
{
    // Returns false without calling the system opener when the address is not well formed, so
    // dialogClosed can fall back to a notice.
    return juce::URL(address).isWellFormed() && openWithSystem(address);
}

juce::String withoutScheme(const juce::String& address)
{
    // Gives the text after the first "://" for display to the user; an address with no scheme is
    // returned unchanged.
    return address.contains("://") ? address.fromFirstOccurrenceOf("://", false, false) : address;
}

juce::Colour blend(juce::Colour c, float (*channel)(float))
{
    // Applies the channel function to red, green and blue and keeps alpha; the result is cast
    // straight to 8 bits, so the function has to stay within 0 to 255, as both lambdas in paint
    // do.
    return juce::Colour::fromRGBA(static_cast<juce::uint8>(channel(c.getRed())),
                                  static_cast<juce::uint8>(channel(c.getGreen())),
                                  static_cast<juce::uint8>(channel(c.getBlue())), c.getAlpha());
}
} // namespace

//==============================================================================
UpdateDialog::UpdateDialog(AppSettings& settings, const juce::String& latestVersion, const juce::String& currentVersion,
                           const juce::String& message)
    : m_settings(settings)
    , m_latestVersion(latestVersion)
    , m_hasMessage(message.isNotEmpty())
{
    titleLabel.setText("A new version of " + juce::String(productName) + " is available!", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(24.0f, juce::Font::bold));
    titleLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(titleLabel);

    versionLabel.setText("Version " + latestVersion + " is available.  You have version " + currentVersion,
                         juce::dontSendNotification);
    versionLabel.setFont(juce::Font(20.0f));
    versionLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(versionLabel);

    // The message label exists only when the service sent a user message; m_hasMessage also sets
    // the height below and adds a row in resized.
    if (m_hasMessage)
    {
        messageLabel.setText(message, juce::dontSendNotification);
        messageLabel.setFont(juce::Font(16.0f));
        messageLabel.setJustificationType(juce::Justification::centred);
        messageLabel.setMinimumHorizontalScale(1.0f);
        addAndMakeVisible(messageLabel);
    }

    // The release notes address is read once, when the dialog is built, and captured by value, so
    // later changes to the setting do not reach this button.
    const auto releaseNotes = m_settings.getPropertiesFile().getValue(IDs::UpdateReleaseNotesPage.toString());
    releaseNotesButton.onClick = [releaseNotes] { openInBrowser(releaseNotes); };
    addAndMakeVisible(releaseNotesButton);

    // Every closing button saves the toggle first, so its state persists whichever way the dialog
    // ends; only this one ends with 1, which dialogClosed takes as a request to open the download
    // page.
    downloadButton.onClick = [this]
    {
        saveDontAskSetting();
        close(1);
    };
    ignoreButton.onClick = [this]
    {
        saveDontAskSetting();
        // Kept in memory, which handleReply compares against for later automatic checks in this
        // session, and in the settings file for later runs.
        m_settings.m_ignoreThisReleaseVersion = m_latestVersion;
        m_settings.getPropertiesFile().setValue(IDs::IgnoreThisReleaseVersion.toString(), m_latestVersion);
        m_settings.getPropertiesFile().saveIfNeeded();
        close(-1);
    };
    laterButton.onClick = [this]
    {
        saveDontAskSetting();
        close(-1);
    };
    // Clicking the toggle saves at once without closing the dialog.
    dontAskButton.onClick = [this] { saveDontAskSetting(); };
    // Any non-empty stored value counts as on, the same test checkAtStartUp uses.
    dontAskButton.setToggleState(
        m_settings.getPropertiesFile().getValue(IDs::DontAskIfAutoUpdate.toString()).isNotEmpty(),
        juce::dontSendNotification);

    for (auto* button : { &downloadButton, &ignoreButton, &laterButton })
        addAndMakeVisible(button);
    addAndMakeVisible(dontAskButton);

    // Called directly so the Later button has its themed colour before the first paint.
    lookAndFeelChanged();
    // The extra 50 pixels hold the 44-pixel message row and its 5-pixel gap.
    setSize(600, m_hasMessage ? 250 : 200);
}

void UpdateDialog::saveDontAskSetting()
{
    auto& file = m_settings.getPropertiesFile();
    if (dontAskButton.getToggleState())
        file.setValue(IDs::DontAskIfAutoUpdate.toString(), 1);
    else
        file.removeValue(IDs::DontAskIfAutoUpdate.toString());
    file.saveIfNeeded();
}

void UpdateDialog::close(int result)
{
    // Does nothing until setParentWindow is called, which askUserAboutNewVersion does right after
    // creating the window.
    if (m_parentWindow != nullptr)
        m_parentWindow->exitModalState(result);
}

void UpdateDialog::lookAndFeelChanged()
{
    // Runs again on each look-and-feel change so Later keeps the theme's control-surface colour.
    laterButton.setColour(juce::TextButton::buttonColourId, findColour(ThemeColours::controlSurface));
}

void UpdateDialog::paint(juce::Graphics& g)
{
    const auto background = findColour(juce::AlertWindow::backgroundColourId);
    // Top moves each channel a tenth of... precisely 1/11 of the way to white, bottom 1/21 of the
    // way to black: a channel of 200 gives 255 - 55 * 10 / 11 = 205 at the top and 200 * 20 / 21,
    // cut to 190, at the bottom.
    const auto top = blend(background, [](float c) { return 255.0f - (255.0f - c) * 10.0f / 11.0f; });
    const auto bottom = blend(background, [](float c) { return c * 20.0f / 21.0f; });
    const auto w = static_cast<float>(getWidth());
    g.setGradientFill(
        juce::ColourGradient(top, 0.5f * w, 0.0f, bottom, 0.55f * w, static_cast<float>(getHeight()), false));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
}

void UpdateDialog::resized()
{
    auto area = getLocalBounds().reduced(10);
    const int innerWidth = area.getWidth();
    // Each slice is clamped to the height still left, so a dialog that is too small squeezes the
    // lower rows to zero height instead of giving negative sizes.
    const auto take = [&area](int height) { return area.removeFromTop(std::min(area.getHeight(), height)); };

    titleLabel.setBounds(take(45));
    take(5);
    versionLabel.setBounds(take(25));
    take(10);
    if (m_hasMessage)
    {
        messageLabel.setBounds(take(44));
        take(5);
    }
    releaseNotesButton.setBounds(take(25));
    take(5);

    // The toggle and button rows come off the bottom of what remains, so any extra height ends up
    // in the gap above the buttons.
    const auto fromBottom = [&area](int height) { return area.removeFromBottom(std::min(area.getHeight(), height)); };
    const auto toggleRow = fromBottom(20);
    fromBottom(15);
    auto buttonRow = fromBottom(28);

    // The columns come from the full inner width and the last button takes the remainder: 580
    // pixels give 193, 193 and 194, each narrowed by 8 on both sides.
    const int column = innerWidth / 3;
    downloadButton.setBounds(buttonRow.removeFromLeft(column).reduced(8, 0));
    ignoreButton.setBounds(buttonRow.removeFromLeft(column).reduced(8, 0));
    laterButton.setBounds(buttonRow.reduced(8, 0));

    dontAskButton.setBounds(toggleRow);
    // Shrinking to the text width and then re-centring keeps the toggle centred under the buttons.
    dontAskButton.changeWidthToFitText();
    dontAskButton.setCentrePosition(getLocalBounds().reduced(10).getCentreX(), toggleRow.getCentreY());
}

//==============================================================================
LatestVersionCheckerAndUpdater::LatestVersionCheckerAndUpdater(AppSettings& settings,
                                                               const juce::String& currentVersion)
    : juce::Thread("VersionChecker")
    , m_settings(settings)
    , m_currentVersion(currentVersion)
{
    // Made here, on the message thread, so that the query's thread only copies it.
    m_self = this;
}

LatestVersionCheckerAndUpdater::~LatestVersionCheckerAndUpdater()
{
    // The order matters: the exit flag stops run before or after it connects, cancelling the
    // published stream ends a blocking connect or read, and only then does stopThread wait.
    signalThreadShouldExit();
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        if (m_stream != nullptr)
            m_stream->cancel();
    }
    stopThread(stopTimeoutMs);
    // Clears the singleton only when it is this object, so a checker built directly leaves the
    // shared one alone.
    if (s_instance == this)
        s_instance = nullptr;
    // Any open update dialog is destroyed with the checker.
    m_dialogWindow.reset();
}

LatestVersionCheckerAndUpdater& LatestVersionCheckerAndUpdater::getInstance(AppSettings& settings)
{
    // A checker left from an application object that has gone holds settings that have gone with it.
    if (s_instance != nullptr && &s_instance->m_settings != &settings)
        delete s_instance;
    // Built with the running application's version, or the compiled one when there is no
    // application object.
    if (s_instance == nullptr)
        s_instance = new LatestVersionCheckerAndUpdater(settings, getCurrentVersionString());
    return *s_instance;
}

void LatestVersionCheckerAndUpdater::checkAtStartUp(AppSettings& settings)
{
    // Skipped when automatic checks are switched off or another modal window is showing, so the
    // update dialog never stacks on one.
    if (settings.getPropertiesFile().getValue(IDs::DontAskIfAutoUpdate.toString()).isNotEmpty()
        || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    juce::Logger::writeToLog("Checking for new version...");
    getInstance(settings).startCheck(false);
}

void LatestVersionCheckerAndUpdater::startCheck(bool manual)
{
    // One query at a time: a running query only takes on the manual flag, so its result will be
    // shown to the user.
    if (isThreadRunning())
    {
        if (manual)
            m_isManualCheck = true;
        return;
    }
    // An automatic start clears a manual flag left from an earlier run.
    m_isManualCheck = manual;
    // When the service is not set up, no thread starts and even a manual check shows nothing;
    // makeRequest only logs the reason.
    if (auto request = makeRequest())
    {
        m_request = std::move(*request);
        startThread();
    }
}

juce::String LatestVersionCheckerAndUpdater::settingValue(const juce::Identifier& key) const
{
    // Surrounding whitespace is trimmed, so a value of only spaces counts as unset in makeRequest.
    return m_settings.getPropertiesFile().getValue(key.toString()).trim();
}

std::optional<LatestVersionCheckerAndUpdater::Request> LatestVersionCheckerAndUpdater::makeRequest() const
{
    const auto address = settingValue(IDs::UpdateServiceAddress);
    const auto productTag = settingValue(IDs::UpdateProductTag);
    const auto platformTag = settingValue(IDs::UpdatePlatformTag);
    const auto token = settingValue(IDs::UpdateServiceToken);

    if (address.isEmpty() || productTag.isEmpty() || platformTag.isEmpty() || token.isEmpty())
    {
        juce::Logger::writeToLog("App update check skipped: no update service is set up.");
        return std::nullopt;
    }
    if (!isAllowedServiceAddress(address))
    {
        juce::Logger::writeToLog(
            "App update check skipped: the update service address must use https (plain http only to 127.0.0.1).");
        return std::nullopt;
    }
    // A line break would end the header and start another one.
    if (token.containsAnyOf("\r\n"))
    {
        juce::Logger::writeToLog("App update check skipped: the update service token is not valid.");
        return std::nullopt;
    }

    Request request;
    // Trailing slashes are trimmed so the path joins with exactly one; the product tag goes in the
    // path and the platform tag in the query string.
    request.url = juce::URL(address.trimCharactersAtEnd("/") + "/api/v1/product/" + productTag)
                      .withParameter("platform_tag", platformTag);
    // The token is placed only in this header, which run hands to the stream and no log line
    // includes.
    request.headers = "Accept: application/json\r\nAuthorization: Bearer " + token;
    return request;
}

void LatestVersionCheckerAndUpdater::run()
{
    // Stays 0 if the thread is told to exit before connecting; handleReply reports 0 as no
    // response.
    int status = 0;
    juce::String body;
    {
        juce::WebInputStream stream(m_request.url, false);
        stream.withExtraHeaders(m_request.headers).withConnectionTimeout(connectionTimeoutMs);
        // A redirect is answered as it is: following it could leave https.
        stream.withNumRedirectsToFollow(0);
        {
            // Published under the lock so the destructor can cancel a blocking connect or read;
            // the exit check after it covers a destructor that ran before publication.
            std::lock_guard<std::mutex> lock(m_streamLock);
            m_stream = &stream;
        }
        if (!threadShouldExit())
        {
            const bool connected = stream.connect(nullptr);
            status = stream.getStatusCode();
            if (connected && !threadShouldExit())
            {
                juce::MemoryBlock block;
                // Reads at most maxBodyBytes; anything beyond is dropped before decoding as UTF-8.
                stream.readIntoMemoryBlock(block, static_cast<ssize_t>(maxBodyBytes));
                body = juce::String::fromUTF8(static_cast<const char*>(block.getData()),
                                              static_cast<int>(block.getSize()));
            }
        }
        // Cleared under the lock before the stream goes out of scope, so the destructor never
        // cancels a destroyed stream.
        std::lock_guard<std::mutex> lock(m_streamLock);
        m_stream = nullptr;
    }

    if (threadShouldExit())
        return;
    // The reply is handled on the message thread through the weak reference made in the
    // constructor; if the checker is deleted before the call runs, the reply is dropped.
    juce::MessageManager::callAsync(
        [checker = m_self, status, body]
        {
            if (auto* self = checker.get())
                self->handleReply(status, body);
        });
}

void LatestVersionCheckerAndUpdater::handleReply(int status, const juce::String& body)
{
    // A 204 reply is taken as up to date without reading the body.
    if (status == 204)
    {
        showUpToDate();
        return;
    }
    // Any other status than 200 or 303 fails here; 0 gets its own reason.
    if (status != 200 && status != 303)
    {
        reportFailure(status, status == 0 ? "No response from the server." : "Unexpected server response.", body);
        return;
    }
    if (body.isEmpty())
    {
        reportFailure(status, "The server returned an empty response.", body);
        return;
    }

    juce::var reply;
    juce::Result parsed = juce::Result::ok();
    // An exception from the parser is reported like a parse error.
    try
    {
        parsed = juce::JSON::parse(body, reply);
    }
    catch (...)
    {
        reportFailure(status, "Invalid JSON response.", body);
        return;
    }
    if (parsed.failed())
    {
        reportFailure(status, "Invalid JSON response: " + parsed.getErrorMessage(), body);
        return;
    }
    // Arrays count as objects to the parser's value type; only a real object has fields.
    if (reply.getDynamicObject() == nullptr)
    {
        reportFailure(status, "The response is not a JSON object.", body);
        return;
    }
    // A missing field gives a void value, which fails the string check.
    const auto& version = reply["version"];
    if (!version.isString())
    {
        reportFailure(status, "The response does not contain a valid version field.", body);
        return;
    }
    const auto latest = version.toString();
    if (!isValidVersionString(latest))
    {
        reportFailure(status, "The response contains an invalid version number.", body);
        return;
    }

    juce::String message;
    const auto& userMessage = reply["user_message"];
    // user_message is optional: a missing one is silent, a non-string one is logged and dropped,
    // and the dialog then has no message row.
    if (userMessage.isString())
        message = userMessage.toString();
    else if (!userMessage.isVoid() && !userMessage.isUndefined())
        juce::Logger::writeToLog("App update response contains a non-string user_message field.");

    // The program's own version is checked only once the reply has passed, and a bad one is
    // reported as a failed check.
    if (!isValidVersionString(m_currentVersion))
    {
        reportFailure(status, "The application contains an invalid current version number.", body);
        return;
    }

    if (isNewerVersion(m_currentVersion, latest))
    {
        // An ignored release is skipped only by automatic checks; a manual check offers it again.
        if (m_isManualCheck || latest != m_settings.m_ignoreThisReleaseVersion)
        {
            askUserAboutNewVersion(latest, message);
            return;
        }
        juce::Logger::writeToLog("Ignoring app update version " + latest);
    }
    showUpToDate();
}

void LatestVersionCheckerAndUpdater::reportFailure(int status, const juce::String& reason, const juce::String& body)
{
    auto line = "App update check failed (HTTP " + juce::String(status) + "): " + reason;
    // CR and LF each become a space so the log entry stays on one line.
    if (body.isNotEmpty())
        line << " | body: " << body.substring(0, loggedBodyChars).replaceCharacters("\r\n", "  ");
    juce::Logger::writeToLog(line);

    if (m_isManualCheck)
        showNotice(juce::MessageBoxIconType::WarningIcon,
                   "Unable to check for updates right now.\nPlease try again later.");
}

void LatestVersionCheckerAndUpdater::showUpToDate()
{
    if (m_isManualCheck)
        showNotice(juce::MessageBoxIconType::InfoIcon, "You have the latest version!");
}

void LatestVersionCheckerAndUpdater::showNotice(juce::MessageBoxIconType icon, const juce::String& text)
{
    // A set onNotice replaces the message box entirely.
    if (onNotice)
    {
        onNotice(icon, noticeTitle, text);
        return;
    }
    // The box is placed over the parent window while that window still exists; the SafePointer
    // gives null once it is gone.
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(icon)
                                     .withTitle(noticeTitle)
                                     .withMessage(text)
                                     .withButton("OK")
                                     .withAssociatedComponent(m_parentWindow.getComponent()),
                                 nullptr);
}

void LatestVersionCheckerAndUpdater::askUserAboutNewVersion(const juce::String& latest, const juce::String& message)
{
    if (onNewVersion)
    {
        onNewVersion(latest, message);
        return;
    }

    // The window takes ownership of the dialog through setOwned; the raw pointer is kept only to
    // hand the dialog its window.
    auto* dialog = new UpdateDialog(m_settings, latest, m_currentVersion, message);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(dialog);
    options.dialogTitle = "Download " + juce::String(productName) + " version " + latest + "?";
    options.dialogBackgroundColour
        = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = m_parentWindow.getComponent();

    // Replaces any window left from an earlier offer.
    m_dialogWindow.reset(options.create());
    dialog->setParentWindow(m_dialogWindow.get());
    // The last argument stops the window deleting itself on dismissal, since m_dialogWindow owns
    // it; the callback reaches the checker through the weak reference and does nothing once it has
    // gone.
    m_dialogWindow->enterModalState(true,
                                    juce::ModalCallbackFunction::create(
                                        [checker = m_self](int result)
                                        {
                                            if (auto* self = checker.get())
                                                self->dialogClosed(result);
                                        }),
                                    false);
}

void LatestVersionCheckerAndUpdater::dialogClosed(int result)
{
    // Only 1, from the Download button, opens the page; if that fails, the address is shown
    // without its scheme so the user can type it in.
    if (result == 1)
    {
        const auto page = settingValue(IDs::UpdateDownloadPage);
        if (!openInBrowser(page))
            showNotice(juce::MessageBoxIconType::WarningIcon,
                       "Unable to open the download page.\nPlease visit " + withoutScheme(page) + " in your browser.");
    }
    m_dialogWindow.reset();
}

//==============================================================================
bool LatestVersionCheckerAndUpdater::isValidVersionString(const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens(text, ".", {});
    if (parts.size() != 3)
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || !part.containsOnly("0123456789"))
            return false;
    return true;
}

bool LatestVersionCheckerAndUpdater::isNewerVersion(const juce::String& current, const juce::String& latest)
{
    if (!isValidVersionString(current) || !isValidVersionString(latest))
        return false;
    juce::StringArray a, b;
    a.addTokens(current, ".", {});
    b.addTokens(latest, ".", {});
    for (int i = 0; i < 3; ++i)
    {
        // Compared as numbers of any length: leading zeros dropped, then by length and digits.
        const auto x = a[i].trimCharactersAtStart("0");
        const auto y = b[i].trimCharactersAtStart("0");
        if (x.length() != y.length())
            return y.length() > x.length();
        if (const int order = y.compare(x); order != 0)
            return order > 0;
    }
    // Equal versions are not newer.
    return false;
}

juce::String LatestVersionCheckerAndUpdater::getCurrentVersionString()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return CADENZO_APP_VERSION;
}

bool LatestVersionCheckerAndUpdater::isAllowedServiceAddress(const juce::String& address)
{
    const auto lower = address.trim().toLowerCase();
    if (lower.startsWith("https://"))
        return lower.length() > 8;
    if (!lower.startsWith("http://"))
        return false;
    // The authority ends at the first "/", "?" or "#"; credentials ("user@") are refused.
    const auto rest = lower.substring(7);
    const auto authority = rest.upToFirstOccurrenceOf("/", false, false)
                               .upToFirstOccurrenceOf("?", false, false)
                               .upToFirstOccurrenceOf("#", false, false);
    if (authority.containsChar('@'))
        return false;
    const auto host = authority.upToFirstOccurrenceOf(":", false, false);
    const auto port = authority.fromFirstOccurrenceOf(":", false, false);
    return host == "127.0.0.1"
        && (!authority.containsChar(':') || (port.isNotEmpty() && port.containsOnly("0123456789")));
}
