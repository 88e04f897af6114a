/*
 * Tests the update checker's version parsing and comparison, its rule for which service addresses
 * it may query, and its full request-and-reply path against a local HTTP server that runs on its
 * own thread. Each end-to-end test builds a CheckerFixture and points the stored settings at a
 * LoopbackServer. It then runs one check through startCheck and pumps the message loop until
 * isChecking turns false. Finally it inspects the requests the server kept, the lines a LogCapture
 * caught, and the notices and offers the fixture's callbacks recorded. The last tests drive
 * UpdateDialog's buttons and check what the dialog stores in the settings and the properties file.
 */
#include "ui/main/UpdateCheck.h"
#include "app/AppSettings.h"
#include "core/Identifiers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace
{
using Checker = LatestVersionCheckerAndUpdater;

// Runs the JUCE message loop on the calling thread for the given time, so callbacks posted to that
// loop can run while a test waits.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Collects what the program logs while it lives.
struct LogCapture : juce::Logger
{
    // Installs itself as JUCE's current logger for its whole lifetime. The destructor sets the
    // logger to null rather than restoring an earlier one, so a capture nested inside another
    // would leave no logger once the inner one ends.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        // The lock keeps the array consistent when a message arrives on another thread while all()
        // is reading it.
        std::lock_guard<std::mutex> lock(mutex);
        lines.add(message);
    }
    juce::String all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Joins every captured line with newlines, so a test can search for one line with
        // contains() wherever it falls.
        return lines.joinIntoString("\n");
    }
    std::mutex mutex;
    juce::StringArray lines;
};

// A small HTTP server on 127.0.0.1 answering every request with one status
// and body, and keeping the requests it got.
class LoopbackServer : private juce::Thread
{
public:
    // Binding to port 0 lets the system pick a free port, which port() then reports. The listener
    // is set up before startThread, so run() starts with the socket already bound. A failed bind
    // marks the test as failed but still starts the thread.
    LoopbackServer(int status, juce::String body)
        : juce::Thread("LoopbackServer")
        , m_status(status)
        , m_body(std::move(body))
    {
        if (!m_listener.createListener(0, "127.0.0.1"))
            ADD_FAILURE() << "no listening socket";
        startThread();
    }

    // Stopping the thread here, in the derived destructor, ends run() before the socket, body and
    // request list it uses are destroyed. run() polls with a 50 ms timeout, so it sees the stop
    // request well within the 2000 ms allowed.
    ~LoopbackServer() override { stopThread(2000); }

    int port() const { return m_listener.getBoundPort(); }
    juce::String address() const { return "http://127.0.0.1:" + juce::String(port()); }
    // Returns a copy taken under the lock, so the test can read the list while the server thread
    // may still be adding to it.
    juce::StringArray requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // Serves one connection at a time. It waits up to 50 ms for a client so the exit flag is
    // checked often, reads only the request head, records it, sends the fixed reply and closes the
    // connection.
    void run() override
    {
        while (!threadShouldExit())
        {
            if (m_listener.waitUntilReady(true, 50) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> connection(m_listener.waitForNextConnection());
            if (connection == nullptr)
                continue;
            juce::MemoryOutputStream request;
            char buffer[1024];
            // Reads until the blank line that ends the headers arrives, a read returns nothing, or
            // no data comes for 2000 ms. A request body is never read, which is enough for a
            // request that has none.
            while (!request.toString().contains("\r\n\r\n") && connection->waitUntilReady(true, 2000) == 1)
            {
                const int n = connection->read(buffer, sizeof(buffer), false);
                if (n <= 0)
                    break;
                request.write(buffer, static_cast<size_t>(n));
            }
            {
                // The request is stored before the reply is written, so once the checker has its
                // answer the test can already see what was sent.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.add(request.toString());
            }
            const auto body = m_body.toStdString();
            // A 204 reply always carries Content-Length 0 and no body, whatever body the server
            // was given; every other status sends the body as given. Connection: close plus the
            // close() call means every check needs a new connection.
            const auto reply = "HTTP/1.1 " + std::to_string(m_status) + " Reply\r\nContent-Type: application/json\r\n"
                + "Content-Length: " + std::to_string(m_status == 204 ? 0 : body.size())
                + "\r\nConnection: close\r\n\r\n" + (m_status == 204 ? std::string() : body);
            connection->write(reply.data(), static_cast<int>(reply.size()));
            connection->close();
        }
    }

    juce::StreamingSocket m_listener;
    int m_status;
    juce::String m_body;
    std::mutex m_mutex;
    juce::StringArray m_requests;
};

// A port on 127.0.0.1 that nothing listens on.
int unusedPort()
{
    // The listener binds a free port and is closed when the function returns, so a later
    // connection to that port finds nobody listening.
    juce::StreamingSocket socket;
    EXPECT_TRUE(socket.createListener(0, "127.0.0.1"));
    return socket.getBoundPort();
}

// One message box the checker asked to show, recorded by the fixture instead of being displayed.
struct Notice
{
    juce::MessageBoxIconType icon;
    juce::String title, text;
};

// The settings and a checker of version 5.0.03 whose notices and new-version
// offers are recorded instead of shown.
struct CheckerFixture
{
    // The checker is built on the settings just loaded, with current version 5.0.03. Both
    // callbacks capture this, so the fixture must outlive any reply the checker handles. An offer
    // is stored as "latest|message", the form the reply cases compare against.
    CheckerFixture()
    {
        settings = AppSettings::loadAtStartUp([] { return false; });
        checker = std::make_unique<Checker>(*settings, "5.0.03");
        checker->onNotice = [this](juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text) {
            notices.push_back({ icon, title, text });
        };
        checker->onNewVersion
            = [this](const juce::String& latest, const juce::String& message) { offered = latest + "|" + message; };
    }

    // Writes the four keys the checker reads before it queries: address, product tag, platform tag
    // and token. The two tags end up in the request path and query, giving
    // "/api/v1/product/CZP5?platform_tag=linux-x64". A set address with an empty token is treated
    // as no service at all.
    void setService(const juce::String& address, const juce::String& token = "secret-token-42")
    {
        auto& file = settings->getPropertiesFile();
        file.setValue(IDs::UpdateServiceAddress.toString(), address);
        file.setValue(IDs::UpdateProductTag.toString(), "CZP5");
        file.setValue(IDs::UpdatePlatformTag.toString(), "linux-x64");
        file.setValue(IDs::UpdateServiceToken.toString(), token);
    }

    // Runs one check and waits until its reply has been handled.
    void check(bool manual)
    {
        checker->startCheck(manual);
        // Polls every 10 ms for up to 1500 rounds, about 15 seconds, while the background check
        // runs. The extra 50 ms afterwards lets work still queued on the message loop run before
        // the test reads the results.
        for (int i = 0; i < 1500 && checker->isChecking(); ++i)
            pump(10);
        EXPECT_FALSE(checker->isChecking());
        pump(50);
    }

    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Checker> checker;
    std::vector<Notice> notices;
    std::optional<juce::String> offered;
};
} // namespace

TEST(UpdateCheck, VersionTextsAreThreeDecimalParts)
{
    const std::pair<const char*, bool> validity[] = {
        { "1.2.3", true },    { "2.0.07", true }, { "10.0.0", true },  { "1.2", false },
        { "1.2.3.4", false }, { "1..2", false },  { "1.2.x", false },  { "1.2.", false },
        { ".1.2", false },    { "", false },      { "1.-2.3", false }, { " 1.2.3", false },
    };
    for (const auto& [text, valid] : validity)
        EXPECT_EQ(Checker::isValidVersionString(text), valid) << text;

    struct Case
    {
        const char* current;
        const char* latest;
        bool newer;
    };
    // isNewerVersion compares part by part as numbers. So 2.0.7 and 2.0.07 are equal, 9.9.9 →
    // 10.0.0 is newer although it sorts lower as text, and 5.0.03 → 5.0.4 is newer. An invalid
    // string on either side gives false, and a part beyond the 64-bit unsigned range still counts
    // as larger.
    const Case cases[] = {
        { "2.0.7", "2.0.07", false },
        { "2.0.07", "2.0.7", false },
        { "9.9.9", "10.0.0", true },
        { "10.0.0", "9.9.9", false },
        { "1.2.3", "1.2.4", true },
        { "1.2.3", "1.3.0", true },
        { "1.3.0", "1.2.9", false },
        { "1.2.3", "1.2.3", false },
        { "1.2", "1.2.4", false },
        { "1.2.3", "1..2", false },
        { "0.0.9", "0.0.10", true },
        { "5.0.03", "5.0.4", true },
        { "1.0.0", "1.0.18446744073709551617", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Checker::isNewerVersion(c.current, c.latest), c.newer) << c.current << " -> " << c.latest;
}

TEST(UpdateCheck, OnlyHttpsOrPlainHttpToTheLoopbackAddressIsQueried)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://updates.example.com", true },
        { "HTTPS://updates.example.com/base", true },
        { "http://127.0.0.1:8080", true },
        { "http://127.0.0.1/base", true },
        { "http://127.0.0.1", true },
        { "http://example.com", false },
        { "http://localhost:8080", false },
        { "http://127.0.0.1.example.com", false },
        { "http://127.0.0.1@example.com", false },
        { "http://user@127.0.0.1", false },
        { "http://127.0.0.1:80x", false },
        { "ftp://127.0.0.1", false },
        { "https://", false },
        { "", false },
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(Checker::isAllowedServiceAddress(address), allowed) << address;
}

// Each skipped case must log exactly one reason line and show no notice, even though the check is
// manual, and the server must receive no request in any of the four cases. A token containing CR
// and LF is refused; sent as a header value, it would break into a second header line.
TEST(UpdateCheck, NoQueryUntilTheServiceIsSetUpAndAllowed)
{
    LoopbackServer server(204, {});
    struct Case
    {
        juce::String address, token, logLine;
    };
    const Case cases[] = {
        { {}, {}, "App update check skipped: no update service is set up." },
        { server.address(), {}, "App update check skipped: no update service is set up." },
        { "http://localhost:" + juce::String(server.port()), "secret-token-42",
          "App update check skipped: the update service address must use https (plain http only to 127.0.0.1)." },
        { server.address(), "secret\r\nX-Evil: 1", "App update check skipped: the update service token is not valid." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address + " / " + c.token);
        // A fresh fixture and log for each case keep one case's settings and lines out of the
        // next. The log is created after the fixture, so it catches only lines from the check
        // itself.
        CheckerFixture fixture;
        LogCapture log;
        if (c.address.isNotEmpty())
            fixture.setService(c.address, c.token);
        fixture.check(true);
        EXPECT_EQ(log.lines, juce::StringArray(c.logLine));
        EXPECT_TRUE(fixture.notices.empty());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// The trailing slash on the address must not double the slash in the request path. The HTTP 500
// failure is logged together with its body, but the token travels only in the Bearer Authorization
// header and must appear nowhere in the log.
TEST(UpdateCheck, TheTokenTravelsInAHeaderAndNeverInTheAddressOrTheLog)
{
    LoopbackServer server(500, "{\"error\": \"boom\"}");
    CheckerFixture fixture;
    LogCapture log;
    fixture.setService(server.address() + "/");
    fixture.check(true);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const auto request = requests[0];
    const auto requestLine = request.upToFirstOccurrenceOf("\r\n", false, false);
    EXPECT_EQ(requestLine, "GET /api/v1/product/CZP5?platform_tag=linux-x64 HTTP/1.1");
    EXPECT_TRUE(request.contains("\r\nAccept: application/json\r\n")) << request;
    EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer secret-token-42\r\n")) << request;

    EXPECT_TRUE(log.all().contains("App update check failed (HTTP 500): Unexpected server response. | body: "));
    EXPECT_FALSE(log.all().contains("secret-token-42"));
}

// Each case starts a server with one status and body, runs one check and compares the log, the
// notice and the offer. In these cases, 200 and 303 replies are read for a version and 204 means
// no update. The current version 5.0.03 counts as the latest against 5.0.3 or anything older.
// Notices appear only on manual checks. An ignored version is logged and skipped on automatic
// checks but still offered on manual ones. A non-string user_message is logged, and the offer is
// made with an empty message.
TEST(UpdateCheck, RepliesFromTheLoopbackServer)
{
    struct Case
    {
        const char* name;
        int status;
        juce::String body;
        bool manual;
        juce::String ignoredVersion;
        juce::String logged; // a line that must be logged (empty: nothing is logged)
        juce::String notice; // the notice shown (empty: none)
        juce::String offered; // "version|message" offered (empty: none)
    };
    const juce::String unableText = "Unable to check for updates right now.\nPlease try again later.";
    const Case cases[] = {
        { "204 manual", 204, {}, true, {}, {}, "You have the latest version!", {} },
        { "204 automatic", 204, {}, false, {}, {}, {}, {} },
        { "same version, leading zero",
          200,
          R"({"version":"5.0.3"})",
          true,
          {},
          {},
          "You have the latest version!",
          {} },
        { "older version", 200, R"({"version":"4.9.9"})", false, {}, {}, {}, {} },
        { "newer with message",
          200,
          R"({"version":"5.1.0","user_message":"Faster loading"})",
          false,
          {},
          {},
          {},
          "5.1.0|Faster loading" },
        { "newer, message null",
          200,
          R"({"version":"5.1.0","user_message":null,"extra":[1]})",
          false,
          {},
          {},
          {},
          "5.1.0|" },
        { "newer, message not text",
          200,
          R"({"version":"5.1.0","user_message":5})",
          false,
          {},
          "App update response contains a non-string user_message field.",
          {},
          "5.1.0|" },
        { "303 is read like 200", 303, R"({"version":"6.0.0"})", false, {}, {}, {}, "6.0.0|" },
        { "newer but ignored, automatic",
          200,
          R"({"version":"5.1.0"})",
          false,
          "5.1.0",
          "Ignoring app update version 5.1.0",
          {},
          {} },
        { "newer but ignored, manual", 200, R"({"version":"5.1.0"})", true, "5.1.0", {}, {}, "5.1.0|" },
        { "empty body",
          200,
          {},
          true,
          {},
          "App update check failed (HTTP 200): The server returned an empty response.",
          unableText,
          {} },
        { "not JSON", 200, "<html>", false, {}, "App update check failed (HTTP 200): Invalid JSON response: ", {}, {} },
        { "not an object",
          200,
          "[1,2]",
          false,
          {},
          "App update check failed (HTTP 200): The response is not a JSON object. | body: [1,2]",
          {},
          {} },
        { "version missing",
          200,
          R"({"v":"1.2.3"})",
          false,
          {},
          "App update check failed (HTTP 200): The response does not contain a valid version field.",
          {},
          {} },
        { "version a number",
          200,
          R"({"version":5})",
          false,
          {},
          "App update check failed (HTTP 200): The response does not contain a valid version field.",
          {},
          {} },
        { "version 1..2",
          200,
          R"({"version":"1..2"})",
          true,
          {},
          "App update check failed (HTTP 200): The response contains an invalid version number.",
          unableText,
          {} },
        { "server error",
          404,
          "nope",
          false,
          {},
          "App update check failed (HTTP 404): Unexpected server response. | body: nope",
          {},
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.status, c.body);
        CheckerFixture fixture;
        LogCapture log;
        fixture.setService(server.address());
        // Setting the member directly is enough for the checker to honour the ignored version in
        // these cases.
        fixture.settings->m_ignoreThisReleaseVersion = c.ignoredVersion;
        fixture.check(c.manual);

        EXPECT_EQ(server.requests().size(), 1);
        // An empty expected line means the log must stay entirely empty, not merely lack a failure
        // line.
        if (c.logged.isEmpty())
            EXPECT_TRUE(log.lines.isEmpty()) << log.all();
        else
            EXPECT_TRUE(log.all().contains(c.logged)) << log.all();
        if (c.notice.isEmpty())
            EXPECT_TRUE(fixture.notices.empty());
        else
        {
            ASSERT_EQ(fixture.notices.size(), 1u);
            EXPECT_EQ(fixture.notices[0].title, "App Update");
            EXPECT_EQ(fixture.notices[0].text, c.notice);
        }
        EXPECT_EQ(fixture.offered.value_or(juce::String()), c.offered);
    }
}

// With nothing listening on the port the request gets no response, which is logged as HTTP 0. The
// check is automatic, so no notice is shown.
TEST(UpdateCheck, NoAnswerAndLongBodiesAreLoggedAsFailures)
{
    {
        CheckerFixture fixture;
        LogCapture log;
        fixture.setService("http://127.0.0.1:" + juce::String(unusedPort()));
        fixture.check(false);
        EXPECT_EQ(log.lines, juce::StringArray("App update check failed (HTTP 0): No response from the server."));
        EXPECT_TRUE(fixture.notices.empty());
    }

    // 600 characters with line breaks: the first 512 are logged, breaks as spaces.
    juce::String body;
    while (body.length() < 600)
        body << "line " << juce::String(body.length()).paddedLeft('0', 4) << "\r\n";
    body = body.substring(0, 600);
    LoopbackServer server(502, body);
    CheckerFixture fixture;
    LogCapture log;
    fixture.setService(server.address());
    fixture.check(true);
    ASSERT_EQ(log.lines.size(), 1);
    const auto prefix = juce::String("App update check failed (HTTP 502): Unexpected server response. | body: ");
    ASSERT_TRUE(log.lines[0].startsWith(prefix));
    const auto logged = log.lines[0].substring(prefix.length());
    EXPECT_EQ(logged.length(), 512);
    // replaceCharacters maps CR and LF one for one to spaces, so the 512 logged characters line up
    // with the first 512 of the body.
    EXPECT_EQ(logged, body.substring(0, 512).replaceCharacters("\r\n", "  "));
    // The check was manual, so the failure also shows a notice, with the warning icon.
    ASSERT_EQ(fixture.notices.size(), 1u);
    EXPECT_EQ(fixture.notices[0].icon, juce::MessageBoxIconType::WarningIcon);
}

// A manual request made while an automatic check runs turns the running check manual instead of
// starting a second one. The later automatic startCheck inside check() neither sends another
// request nor turns the check back to automatic, so the single request ends with the up-to-date
// notice.
TEST(UpdateCheck, AManualRequestDuringARunMakesItManual)
{
    LoopbackServer server(204, {});
    CheckerFixture fixture;
    fixture.setService(server.address());
    fixture.checker->startCheck(false);
    fixture.checker->startCheck(true);
    EXPECT_TRUE(fixture.checker->isManualCheck());
    fixture.check(false); // ignored while the first run is on
    ASSERT_EQ(fixture.notices.size(), 1u);
    EXPECT_EQ(fixture.notices[0].text, "You have the latest version!");
    EXPECT_EQ(server.requests().size(), 1);
}

// Waits up to 5 seconds for the server to receive the request, then destroys the checker while the
// reply may still be on its way. Pumping the loop afterwards must not run the notice callback,
// even though the fixture it captured is still alive.
TEST(UpdateCheck, AGoneCheckerIgnoresItsReply)
{
    LoopbackServer server(204, {});
    CheckerFixture fixture;
    fixture.setService(server.address());
    fixture.checker->startCheck(true);
    for (int i = 0; i < 500 && server.requests().isEmpty(); ++i)
        juce::Thread::sleep(10);
    fixture.checker.reset();
    pump(100);
    EXPECT_TRUE(fixture.notices.empty());
}

TEST(UpdateCheck, TheDialogStoresTheUsersChoices)
{
    auto settings = AppSettings::loadAtStartUp([] { return false; });
    auto& file = settings->getPropertiesFile();

    UpdateDialog withMessage(*settings, "5.1.0", "5.0.03", "Faster loading");
    // A message adds 50 to the height: 250 here, against 200 for the plain dialog below.
    EXPECT_EQ(withMessage.getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    EXPECT_TRUE(withMessage.messageLabel.isVisible());
    EXPECT_EQ(withMessage.versionLabel.getText(), "Version 5.1.0 is available.  You have version 5.0.03");
    // Inner 580 wide: three columns of 193, each inset by 8.
    EXPECT_EQ(withMessage.downloadButton.getBounds(), juce::Rectangle<int>(18, 177, 177, 28));
    EXPECT_EQ(withMessage.ignoreButton.getBounds(), juce::Rectangle<int>(211, 177, 177, 28));
    // The last column takes the leftover width: 580 − 2 × 193 = 194, less 16 for the two insets,
    // gives 178. Its x is the 10 margin plus 2 × 193 plus 8, which is 404.
    EXPECT_EQ(withMessage.laterButton.getBounds(), juce::Rectangle<int>(404, 177, 178, 28));
    EXPECT_EQ(withMessage.dontAskButton.getBounds().getCentre().y, 230);

    UpdateDialog plain(*settings, "5.1.0", "5.0.03", {});
    EXPECT_EQ(plain.getHeight(), 200);
    EXPECT_FALSE(plain.messageLabel.isVisible());

    // The toggle switched on and "Later": automatic checks are off, so the next start-up makes no query.
    plain.dontAskButton.setToggleState(true, juce::dontSendNotification);
    // Pumping gives any asynchronous part of the click time to finish before the stored value is
    // read.
    plain.laterButton.triggerClick();
    pump(20);
    EXPECT_EQ(file.getValue(IDs::DontAskIfAutoUpdate.toString()), "1");
    {
        LogCapture log;
        // With the flag stored, the start-up check logs nothing and does not even create the
        // checker instance.
        LatestVersionCheckerAndUpdater::checkAtStartUp(*settings);
        EXPECT_TRUE(log.lines.isEmpty());
        EXPECT_EQ(LatestVersionCheckerAndUpdater::getInstanceWithoutCreating(), nullptr);
    }

    // "Ignore this release" keeps the version in memory and in the file; the toggle off removes the flag.
    plain.dontAskButton.setToggleState(false, juce::dontSendNotification);
    plain.ignoreButton.triggerClick();
    pump(20);
    EXPECT_EQ(settings->m_ignoreThisReleaseVersion, "5.1.0");
    EXPECT_EQ(file.getValue(IDs::IgnoreThisReleaseVersion.toString()), "5.1.0");
    EXPECT_FALSE(file.containsKey(IDs::DontAskIfAutoUpdate.toString()));
    // Reopening the file from disk shows the version was saved to the file, not only held in the
    // in-memory properties.
    auto reread = juce::PropertiesFile(file.getFile(), AppSettings::defaultFileOptions());
    EXPECT_EQ(reread.getValue(IDs::IgnoreThisReleaseVersion.toString()), "5.1.0");
}

// With onNewVersion cleared, the checker shows its own modal window around an UpdateDialog, titled
// with the new version. Clicking "Later" closes it, the checker drops its pointer, and no notice
// is shown.
TEST(UpdateCheck, ANewerVersionOpensTheModalDialogOwnedByTheChecker)
{
    LoopbackServer server(200, R"({"version":"5.1.0"})");
    CheckerFixture fixture;
    fixture.checker->onNewVersion = nullptr;
    fixture.setService(server.address());
    fixture.check(true);

    auto* window = fixture.checker->getDialogWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Download Cadenzo Pro 5 version 5.1.0?");
    EXPECT_TRUE(window->isCurrentlyModal());
    auto* dialog = dynamic_cast<UpdateDialog*>(window->getContentComponent());
    ASSERT_NE(dialog, nullptr);
    dialog->laterButton.triggerClick();
    pump(100);
    EXPECT_EQ(fixture.checker->getDialogWindow(), nullptr);
    EXPECT_TRUE(fixture.notices.empty());
}
