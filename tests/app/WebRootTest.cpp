/*
 * Checks the order in which resolveWebRoot picks the folder holding the console page, using real
 * directories in a temporary sandbox: the installed share folder, then web beside the executable,
 * then the working directory, and last the executable's own directory.
 */
#include <gtest/gtest.h>

#include "app/WebRoot.h"
#include "support/TestSupport.h"

namespace klv {
namespace {

class WebRootTest : public ::testing::Test {
protected:
    std::filesystem::path dir(const char* name) {
        auto path = sandbox.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }
    void addConsolePage(const std::filesystem::path& directory) { test::writeFile(directory / "visuals.html", "<p>"); }

    test::TemporaryDirectory sandbox;
};

TEST_F(WebRootTest, InstalledWebRootComesFirst) {
    auto bin = dir("prefix/bin");
    auto installed = dir("prefix/share/klv-varar/web");
    auto cwd = dir("cwd");
    addConsolePage(installed);
    addConsolePage(bin / "web");
    addConsolePage(cwd);
    // Paths compare by their text, so the result must come back without a "bin/.." step in it.
    EXPECT_EQ(resolveWebRoot(bin, cwd), sandbox.path() / "prefix/share/klv-varar/web");
}

TEST_F(WebRootTest, BuildTreeWebRootBeatsTheWorkingDirectory) {
    auto bin = dir("build");
    auto cwd = dir("cwd");
    addConsolePage(bin / "web");
    addConsolePage(cwd);
    EXPECT_EQ(resolveWebRoot(bin, cwd), bin / "web");
}

TEST_F(WebRootTest, WorkingDirectoryOnlyWhenThePackageHasNoConsolePage) {
    auto bin = dir("build");
    // The folder exists but holds no visuals.html, so existence alone must not win.
    dir("build/web");
    auto cwd = dir("cwd");
    addConsolePage(cwd);
    EXPECT_EQ(resolveWebRoot(bin, cwd), cwd);
}

TEST_F(WebRootTest, FallsBackToTheExecutableDirectoryUnchecked) {
    auto bin = dir("build");
    auto cwd = dir("cwd");
    std::filesystem::create_directory(cwd / "visuals.html");  // a directory does not count
    // bin holds no page either; it is returned all the same.
    EXPECT_EQ(resolveWebRoot(bin, cwd), bin);
}

}  // namespace
}  // namespace klv
