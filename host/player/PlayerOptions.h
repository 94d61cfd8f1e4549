#ifndef QuorvaneHost_PlayerOptions_h
#define QuorvaneHost_PlayerOptions_h

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QuorvaneHost {

/// What the command line of quorvane-player asks for. parse() checks every value; a wrong
/// command line is reported with a reason, and the program then shows the usage and exits 2.
struct PlayerOptions {
    std::vector<std::string> audioFiles;
    bool demo = false;  // set by --demo, and when no file is given
    bool headless = false;
    bool headlessRequested = false;  // --headless or --output given
    bool realtime = false;
    bool fullScreen = false;
    bool verbose = false;
    bool videoPerTrack = false;  // --video-per-track: one video a track in the --output folder
    bool randomSeedGiven = false;
    uint32_t randomSeed = 0;  // --seed
    bool showHelp = false;
    bool showVersion = false;
    std::string outputPath;
    int width = 1280;
    int height = 720;
    int framesPerSecond = 30;
    double durationInSeconds = 0.0;  // 0: play everything
    std::string coverPath;
    std::string lyricsPath;
    std::string title;
    std::string artist;
    std::string album;
    bool hasTitle = false;
    bool hasArtist = false;
    bool hasAlbum = false;
    std::string configDirectory;
    /// The settings of this run only (every --pref, and options that stand for a preference:
    /// --effect, --reflection, --no-title, --no-lyrics, --no-cover, --beat-accents):
    /// (key, line of the plug-in's preference file) in command-line order, handed to the plug-in
    /// by RunSettings; a later line of a key wins.
    std::vector<std::pair<std::string, std::string>> preferenceLines;
    /// Adds "NAME=VALUE" of a preference key to preferenceLines; false with a reason for a name
    /// the plug-in does not know or a value of the wrong type.
    bool setForThisRun(const std::string& assignment, std::string& error);
    std::string pluginBundle;
    bool follow = false;        // --follow: show another player's music instead of playing files
    std::string followName;     // NAME of org.mpris.MediaPlayer2.NAME; empty: whichever plays
    std::string audioSource = "monitor";  // --audio-source: monitor, none or a source name

    static constexpr int kMinimumCanvasSide = 64;  // the smallest view a visualizer registers for
    static constexpr int kMaximumCanvasSide = 16384;
    static constexpr int kMaximumFramesPerSecond = 240;
    static constexpr double kMaximumDurationInSeconds = 24.0 * 3600.0;

    /// The cover art effects --effect offers, as the plug-in names them.
    static std::vector<std::string> effectNames();
    /// The plug-in's name of the effect the text names in any letter case; false for none.
    static bool effectNamed(const std::string& text, std::string& name);

    /// Reads argv; false with error set for an unknown option or a bad value.
    static bool parse(int argc, const char* const* argv, PlayerOptions& options, std::string& error);
    /// The text --help prints (complete: also the keys of the window and the preference names);
    /// the options alone for a wrong command line.
    static std::string usage(bool complete = true);
    /// A name that may follow "org.mpris.MediaPlayer2." on the bus.
    static bool isValidPlayerName(const std::string& name);
    /// "WIDTHxHEIGHT" within the allowed sides.
    static bool parseSize(const std::string& text, int& width, int& height);
};

}  // namespace QuorvaneHost

#endif
