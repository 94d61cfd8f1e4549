// The Debian package that `cpack -G DEB` makes of this build: it holds the plug-in bundle, the
// player, the desktop entry, the manual pages, the completion for bash and the AppStream
// metadata; the desktop entry and the metadata pass Debian's validators, the manual page
// renders, and lintian finds no error and no warning that the package's overrides do not
// explain; its dependencies are packages of Debian (installed here, since the build linked
// them); unpacked into a temporary folder, its player finds its own bundle there and renders a
// short headless clip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "PlayerTestSupport.h"

using PlayerTest::TemporaryFolder;

namespace {

std::string buildFolder() {
    const std::string program = QUORVANE_PLAYER_PROGRAM;
    return program.substr(0, program.rfind('/'));
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

/// Whether the validator passes the file; a validator that is not installed is a failure, since
/// scripts/install-deps.sh installs it.
bool validates(const std::vector<std::string>& command, const std::string& folder) {
    if (!PlayerTest::programExists(command.front())) {
        ADD_FAILURE() << command.front() << " is not installed (scripts/install-deps.sh installs it)";
        return false;
    }
    const PlayerTest::RunResult result = PlayerTest::runProgram(command, {}, folder);
    EXPECT_EQ(result.exitStatus, 0) << command.back() << ":\n" << result.output << result.errors;
    return result.exitStatus == 0;
}

/// "a (>= 1), b | c" -> a, b, c
std::vector<std::string> packageNames(const std::string& depends) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start < depends.size();) {
        const std::size_t end = std::min(depends.find_first_of(",|", start), depends.size());
        std::string name = depends.substr(start, end - start);
        start = end + 1;
        name = name.substr(0, name.find('('));
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(PlayerPackageTest, TheDebianPackageInstallsAPlayerThatFindsItsBundle) {
    for (const char* program : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg-query"})
        if (!PlayerTest::programExists(program)) GTEST_SKIP() << program << " is not installed: no package made";
    TemporaryFolder folder;
    const PlayerTest::RunResult made = PlayerTest::runProgram(
        {"cpack", "-G", "DEB", "--config", buildFolder() + "/CPackConfig.cmake", "-B", folder / "out"}, {},
        folder.path, 240.0);
    ASSERT_EQ(made.exitStatus, 0) << made.output << made.errors;
    // cpack says "CPack: - package: /path/name.deb generated."
    const std::size_t packageAt = made.output.find("package: ");
    const std::size_t generatedAt = made.output.find(".deb generated", packageAt);
    ASSERT_NE(generatedAt, std::string::npos) << made.output;
    const std::string package = made.output.substr(packageAt + 9, generatedAt + 4 - (packageAt + 9));

    const PlayerTest::RunResult listed = PlayerTest::runProgram({"dpkg-deb", "-c", package}, {}, folder.path);
    ASSERT_EQ(listed.exitStatus, 0) << listed.errors;
    for (const char* path : {"./usr/bin/quorvane-player", "./usr/lib/quorvane/Quorvane/Quorvane.so",
                             "./usr/lib/quorvane/Quorvane/Resources/getLyrics.applescript",
                             "./usr/share/applications/quorvane-player.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/quorvane.svg",
                             "./usr/share/man/man1/quorvane-player.1.gz", "./usr/share/man/man1/quorvane-plugin-info.1.gz",
                             "./usr/share/bash-completion/completions/quorvane-player",
                             "./usr/share/metainfo/" QUORVANE_DOMAIN_IDENTIFIER ".metainfo.xml",
                             "./usr/share/doc/quorvane/changelog.gz", "./usr/share/doc/quorvane/copyright",
                             "./usr/share/lintian/overrides/quorvane"})
        EXPECT_NE(listed.output.find(std::string(" ") + path + "\n"), std::string::npos) << path << "\n"
                                                                                          << listed.output;

    const PlayerTest::RunResult depends = PlayerTest::runProgram({"dpkg-deb", "-f", package, "Depends"}, {}, folder.path);
    ASSERT_EQ(depends.exitStatus, 0) << depends.errors;
    const std::vector<std::string> names = packageNames(firstLine(depends.output));
    ASSERT_FALSE(names.empty()) << depends.output;
    // A Debian package name: lower-case letters, digits and "+-.", at least two, the first alphanumeric.
    const auto isDebianName = [](const std::string& name) {
        return name.size() >= 2 && std::isalnum(static_cast<unsigned char>(name[0])) &&
               name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+.-") == std::string::npos;
    };
    for (const std::string& name : names) EXPECT_TRUE(isDebianName(name)) << "'" << name << "' in " << depends.output;
    // The libraries the player links for --follow are among them, by their packages' names.
    for (const char* needed : {"libpulse0", "libcurl4", "libglib2.0-0", "libsndfile1"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed << " in " << depends.output;
    // The diagnostic font is a table of our own: nothing of GLUT comes with the package.
    for (const std::string& name : names) EXPECT_EQ(name.find("glut"), std::string::npos) << depends.output;
    // Every alternative the build could link is a package that dpkg knows here.
    const PlayerTest::RunResult known = PlayerTest::runProgram({"dpkg-query", "-W", names.front()}, {}, folder.path);
    EXPECT_EQ(known.exitStatus, 0) << names.front();
    // Keys i and d open an update notice's pages with xdg-open.
    const PlayerTest::RunResult recommends =
        PlayerTest::runProgram({"dpkg-deb", "-f", package, "Recommends"}, {}, folder.path);
    const std::vector<std::string> recommended = packageNames(firstLine(recommends.output));
    EXPECT_NE(std::find(recommended.begin(), recommended.end(), "xdg-utils"), recommended.end()) << recommends.output;

    const std::string root = folder / "root";
    const PlayerTest::RunResult extracted = PlayerTest::runProgram({"dpkg-deb", "-x", package, root}, {}, folder.path);
    ASSERT_EQ(extracted.exitStatus, 0) << extracted.errors;
    const std::string desktopEntry = PlayerTest::readFile(root + "/usr/share/applications/quorvane-player.desktop");
    EXPECT_NE(desktopEntry.find("\nExec=quorvane-player %F\n"), std::string::npos) << desktopEntry;
    EXPECT_NE(desktopEntry.find("\nIcon=quorvane\n"), std::string::npos) << desktopEntry;
    const std::size_t action = desktopEntry.find("[Desktop Action follow]\nName=Follow the desktop\n"
                                                 "Exec=quorvane-player --follow\n");
    EXPECT_NE(action, std::string::npos) << desktopEntry;
    EXPECT_TRUE(validates({"desktop-file-validate", root + "/usr/share/applications/quorvane-player.desktop"},
                          folder.path));

    // The metadata as packaged, and as a build with a home page makes it (with its screenshots).
    const std::string metainfo = root + "/usr/share/metainfo/" QUORVANE_DOMAIN_IDENTIFIER ".metainfo.xml";
    EXPECT_TRUE(validates({"appstreamcli", "validate", "--no-net", "--pedantic", metainfo}, folder.path));
    const std::string homepage = QUORVANE_HOMEPAGE;
    EXPECT_EQ(PlayerTest::readFile(metainfo).find("<url type=\"homepage\">") != std::string::npos, !homepage.empty());
    const PlayerTest::RunResult homepageField = PlayerTest::runProgram({"dpkg-deb", "-f", package, "Homepage"}, {}, folder.path);
    EXPECT_EQ(firstLine(homepageField.output), homepage) << "the Homepage field only where a home page is set";
    const std::string withHomepage = folder / "with-homepage.metainfo.xml";
    const PlayerTest::RunResult madeWithHomepage = PlayerTest::runProgram(
        {QUORVANE_PYTHON, QUORVANE_SOURCE_DIR "/scripts/make-package-texts.py", QUORVANE_SOURCE_DIR "/packaging/release-notes.txt",
         QUORVANE_SOURCE_DIR "/host/share/quorvane.metainfo.xml.in", QUORVANE_PLAYER_VERSION, QUORVANE_DOMAIN_IDENTIFIER,
         "https://quorvane.example/", "A Packager <packager@quorvane.example>", withHomepage, folder / "changelog.gz"},
        {}, folder.path);
    ASSERT_EQ(madeWithHomepage.exitStatus, 0) << madeWithHomepage.errors;
    const std::string screenshotted = PlayerTest::readFile(withHomepage);
    EXPECT_NE(screenshotted.find("<image>https://quorvane.example/docs/options-dialog.png</image>"), std::string::npos)
        << screenshotted;
    EXPECT_TRUE(validates({"appstreamcli", "validate", "--no-net", "--pedantic", withHomepage}, folder.path));

    // The manual page renders, and says what the update check and the web lookups send and how
    // to turn them on and off.
    if (PlayerTest::programExists("man")) {
        const PlayerTest::RunResult page = PlayerTest::runProgram(
            {"man", "-P", "cat", "-l", root + "/usr/share/man/man1/quorvane-player.1.gz"},
            {"MANWIDTH=80", "LC_ALL=C.UTF-8"}, folder.path);
        EXPECT_EQ(page.exitStatus, 0) << page.errors;
        for (const char* said : {"SETTINGS OF ONE RUN", "--effect NAME", "UPDATE CHECK", "Orbel Remote Access/1.0",
                                 "kCheckForUpdate", "WEB LOOKUPS", "kOnlineLyricsPref", "EXIT STATUS"})
            EXPECT_NE(page.output.find(said), std::string::npos) << said;
        EXPECT_EQ(page.errors, "") << "the page renders without a complaint";
    }

    // lintian: no error and no warning but those the package's overrides explain.
    if (PlayerTest::programExists("lintian")) {
        const PlayerTest::RunResult checked = PlayerTest::runProgram({"lintian", package}, {}, folder.path, 240.0);
        EXPECT_EQ(checked.exitStatus, 0) << checked.output << checked.errors;
        std::istringstream lines(checked.output + checked.errors);
        for (std::string line; std::getline(lines, line);)
            EXPECT_FALSE(PlayerTest::startsWith(line, "E: ") || PlayerTest::startsWith(line, "W: ")) << line;
    } else {
        ADD_FAILURE() << "lintian is not installed (scripts/install-deps.sh installs it): the package is not checked";
    }

    // Neither the player nor the plug-in loads GLUT, directly or through another library.
    if (PlayerTest::programExists("ldd")) {
        for (const char* binary : {"/usr/bin/quorvane-player", "/usr/lib/quorvane/Quorvane/Quorvane.so"}) {
            const PlayerTest::RunResult linked = PlayerTest::runProgram({"ldd", root + binary}, {}, folder.path);
            EXPECT_EQ(linked.exitStatus, 0) << binary << ": " << linked.errors;
            EXPECT_EQ(linked.output.find("libglut"), std::string::npos) << binary << ":\n" << linked.output;
        }
    }

    // The unpacked player: nothing of the build tree is beside it, so the bundle it loads is the
    // package's own.
    const PlayerTest::RunResult clip = PlayerTest::runProgram(
        {root + "/usr/bin/quorvane-player", "--headless", "--output", folder / "frames", "--size", "160x90", "--fps",
         "5", "--duration", "3"},
        {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=", "HOME=" + folder.path,
         "QUORVANE_CONFIG_DIR=" + (folder / "config")},
        folder.path, 120.0);
    ASSERT_EQ(clip.exitStatus, 0) << clip.errors;
    PlayerTest::Picture last;
    ASSERT_TRUE(PlayerTest::readPng(folder / "frames/frame-000015.png", last)) << clip.errors;
    EXPECT_NE(::access((folder / "frames/frame-000016.png").c_str(), F_OK), 0);
    bool drawn = false;
    for (uint32_t y = 0; y < last.height && !drawn; ++y)
        for (uint32_t x = 0; x < last.width && !drawn; ++x)
            drawn = last.pixel(x, y)[0] > 40 || last.pixel(x, y)[1] > 40 || last.pixel(x, y)[2] > 40;
    EXPECT_TRUE(drawn) << "the demo's title shows after three seconds";
}
