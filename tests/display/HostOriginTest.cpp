#include <gtest/gtest.h>

#include "display/HostOrigin.h"

namespace klv {
namespace {

const std::string origin = loopbackOrigin(49152);

TEST(HostOrigin, PagesOfTheOriginMatchSchemeHostAndPort) {
    struct Row {
        const char* uri;
        bool expected;
    };
    const Row rows[] = {
        {"http://127.0.0.1:49152/visuals.html", true},
        {"http://127.0.0.1:49152/visuals/screen.html?x=1#y", true},
        {"http://127.0.0.1:49152", true},
        {"http://127.0.0.1:49153/visuals.html", false},
        {"http://localhost:49152/visuals.html", false},
        {"https://127.0.0.1:49152/visuals.html", false},
        {"http://127.0.0.1/visuals.html", false},
        {"http://127.0.0.1:49152@evil.example/", false},
        {"about:blank", false},
        {"", false},
        {"not a uri", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        EXPECT_EQ(isPageOfOrigin(row.uri, origin), row.expected);
    }
}

TEST(HostOrigin, WindowRequestsAreRouted) {
    struct Row {
        const char* uri;
        WindowRequest expected;
    };
    const Row rows[] = {
        {"https://example.com/manual", WindowRequest::systemBrowser},
        {"http://Example.com/", WindowRequest::systemBrowser},
        {"ftp://files.example.com/show.klvshow", WindowRequest::drop},
        {"http://127.0.0.1:49152/visuals/screen.html", WindowRequest::projector},
        {"http://LOCALHOST:8000/visuals/screen.html?full=1", WindowRequest::projector},
        {"http://127.0.0.1:49152/help.html", WindowRequest::popup},
        {"http://localhost:49152/visuals/sheet.html", WindowRequest::popup},
        {"about:blank", WindowRequest::popup},
        {"", WindowRequest::popup},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        EXPECT_EQ(routeWindowRequest(row.uri), row.expected);
    }
}

TEST(HostOrigin, TopLevelNavigationsStayOnTheOrigin) {
    struct Row {
        const char* uri;
        NavigationRoute expected;
    };
    const Row rows[] = {
        {"http://127.0.0.1:49152/visuals.html?notour=1", NavigationRoute::stay},
        {"about:blank", NavigationRoute::stay},
        {"http://localhost:49152/visuals.html", NavigationRoute::systemBrowser},
        {"http://127.0.0.1:8080/", NavigationRoute::systemBrowser},
        {"https://example.com/", NavigationRoute::systemBrowser},
        {"file:///etc/passwd", NavigationRoute::drop},
        {"data:text/html,hello", NavigationRoute::drop},
        {"zarozorere://open?show=1", NavigationRoute::drop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        EXPECT_EQ(routeTopLevelNavigation(row.uri, origin), row.expected);
    }
}

TEST(HostOrigin, SystemBrowserOnlyOpensWebAddresses) {
    EXPECT_TRUE(opensInSystemBrowser("https://example.com/x"));
    EXPECT_TRUE(opensInSystemBrowser("http://example.com"));
    EXPECT_FALSE(opensInSystemBrowser("file:///etc/passwd"));
    EXPECT_FALSE(opensInSystemBrowser("javascript:alert(1)"));
    EXPECT_FALSE(opensInSystemBrowser("mailto:someone@example.com"));
}

TEST(HostOrigin, LoopbackPagesOfAnyPortGetMediaCapture) {
    EXPECT_TRUE(grantsMediaCaptureWithoutPrompt("http://127.0.0.1:49152/visuals.html"));
    EXPECT_TRUE(grantsMediaCaptureWithoutPrompt("http://127.0.0.1:1/"));
    EXPECT_TRUE(grantsMediaCaptureWithoutPrompt("https://LocalHost:8443/"));
    EXPECT_FALSE(grantsMediaCaptureWithoutPrompt("https://example.com/"));
    EXPECT_FALSE(grantsMediaCaptureWithoutPrompt("http://127.0.0.2:49152/"));
    EXPECT_FALSE(grantsMediaCaptureWithoutPrompt("about:blank"));
}

}  // namespace
}  // namespace klv
