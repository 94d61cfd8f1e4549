// quorvane-player: plays audio files (or the built-in demo) and shows them through a visualizer
// plug-in bundle, in an X11 window with sound, or headless into PNG frames or a video.
// Exit status 0 when everything played, 1 when the plug-in, a file or the output failed or the
// display went away, 2 for a wrong command line, 128 + N after signal N (SIGINT, SIGTERM).

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CoverImage.h"
#include "FollowSession.h"
#include "PluginBundle.h"
#include "HeadlessPlayer.h"
#include "LyricsText.h"
#include "PlayerOptions.h"
#include "Playlist.h"
#include "PreferenceFile.h"
#include "QuitSignal.h"
#include "RunSettings.h"
#include "TrackLoader.h"
#include "WindowPlayer.h"

namespace {


bool displayCanBeOpened() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

/// --cover and --lyrics: a file that cannot be used is reported and the files' own are used.
QuorvaneHost::TrackOverrides makeOverrides(const QuorvaneHost::PlayerOptions& options) {
    QuorvaneHost::TrackOverrides overrides;
    std::string error;
    if (!options.coverPath.empty() && !overrides.cover.loadFile(options.coverPath, error))
        std::fprintf(stderr, "quorvane-player: %s: skipped: %s\n", options.coverPath.c_str(), error.c_str());
    if (!options.lyricsPath.empty()) {
        overrides.hasLyrics = QuorvaneHost::LyricsText::loadFile(options.lyricsPath, overrides.lyrics, error);
        if (!overrides.hasLyrics)
            std::fprintf(stderr, "quorvane-player: %s: skipped: %s\n", options.lyricsPath.c_str(), error.c_str());
    }
    overrides.hasTitle = options.hasTitle;
    overrides.title = options.title;
    overrides.hasArtist = options.hasArtist;
    overrides.artist = options.artist;
    overrides.hasAlbum = options.hasAlbum;
    overrides.album = options.album;
    return overrides;
}

int runPlayer(const QuorvaneHost::PlayerOptions& options, const std::string& bundleDirectory,
              QuorvaneHost::Playlist& playlist) {
    if (options.follow) {
        QuorvaneHost::FollowSession follower(options, bundleDirectory);
        return follower.run();
    }
    if (options.headless) {
        QuorvaneHost::HeadlessPlayer player(options, bundleDirectory, playlist);
        return player.run();
    }
    QuorvaneHost::WindowPlayer player(options, bundleDirectory, playlist);
    return player.run();
}

}  // namespace

int main(int argc, char** argv) {
    // First of all Xlib calls: the plug-in's view talks to the X server from its own thread while
    // the player does from this one.
    XInitThreads();
    QuorvaneHost::PlayerOptions options;
    std::string error;
    if (!QuorvaneHost::PlayerOptions::parse(argc, argv, options, error)) {
        std::fprintf(stderr, "quorvane-player: %s\n\n%s", error.c_str(), QuorvaneHost::PlayerOptions::usage(false).c_str());
        return 2;
    }
    if (options.showHelp) {
        std::fputs(QuorvaneHost::PlayerOptions::usage().c_str(), stdout);
        return 0;
    }
    if (options.showVersion) {
        std::printf("quorvane-player %s\n", QUORVANE_PLAYER_VERSION);
        return 0;
    }

    // Both must be in place before the plug-in is loaded: it reads its preferences at 'init'.
    if (!options.configDirectory.empty()) setenv("QUORVANE_CONFIG_DIR", options.configDirectory.c_str(), 1);
    const std::string preferenceFolder = QuorvaneHost::PreferenceFile::folderPath(QUORVANE_DOMAIN_IDENTIFIER);
    // The demo shows a moving effect pulsing with its beat, unless the user chose otherwise.
    if (options.demo) QuorvaneHost::PreferenceFile::addDemoPreferences(preferenceFolder, options.preferenceLines);
    options.headless = options.headlessRequested;
    const bool noDisplay = !options.headless && !displayCanBeOpened();
    if (noDisplay) options.headless = true;
    if (options.headless) QuorvaneHost::PreferenceFile::addHeadlessPreferences(options.preferenceLines);
    // For this run only: the saved preferences change only when the user changes them.
    QuorvaneHost::RunSettings runSettings;
    if (!runSettings.write(options.preferenceLines, error)) {
        std::fprintf(stderr, "quorvane-player: the settings of this run cannot be given to the plug-in: %s\n",
                     error.c_str());
        return 1;
    }
    if (options.verbose)
        for (const auto& keyLine : options.preferenceLines)
            std::fprintf(stderr, "quorvane-player: for this run only: %s\n", keyLine.second.c_str());

    std::vector<std::string> entries;
    if (options.demo) entries = QuorvaneHost::Playlist::demoEntries();
    entries.insert(entries.end(), options.audioFiles.begin(), options.audioFiles.end());
    QuorvaneHost::Playlist playlist(entries, makeOverrides(options));
    const std::string bundleDirectory = options.pluginBundle.empty() ? QuorvaneHost::PluginBundle::defaultBundleDirectory(QUORVANE_INSTALLED_BUNDLE_FROM_BINDIR) : options.pluginBundle;

    QuorvaneHost::QuitSignal::install();
    // The player hears of a closed pipe or connection where it writes (the encoder, the X
    // server) from the write itself; SIGPIPE would end it first.
    signal(SIGPIPE, SIG_IGN);
    const bool defaultOutput = options.headless && options.outputPath.empty();
    if (defaultOutput) {
        options.outputPath = QuorvaneHost::HeadlessPlayer::reserveDefaultOutput();
        std::fprintf(stderr, "quorvane-player: %srendering headless into %s\n", noDisplay ? "no display: " : "",
                     options.outputPath.c_str());
    }
    const int status = runPlayer(options, bundleDirectory, playlist);
    if (defaultOutput) QuorvaneHost::HeadlessPlayer::giveBackUnusedOutput(options.outputPath);
    // Ended by a signal: the status says so, whatever the player made of the end.
    return QuorvaneHost::QuitSignal::wasRaised() ? QuorvaneHost::QuitSignal::exitStatus() : status;
}
