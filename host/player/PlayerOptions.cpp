/*
 * Turns the command line into a PlayerOptions and writes the help text. The parse walks the words
 * once from left to right, splits each option into name and value, and converts and checks the
 * value in the branch for that name. Rules between options wait until the loop is over, so the
 * order of the options does not matter to them. The first error ends the parse with a message and
 * leaves the options partly filled. The effect table serves the parse, its error message and the
 * help alike, but the option names and limits in the help are written out by hand and have to be
 * kept in step.
 */
#include "PlayerOptions.h"

#include <sys/stat.h>

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>

#include "FrameOutput.h"
#include "PreferenceFile.h"

namespace QuorvaneHost {

namespace {

// Succeeds only when the whole text is one number: "12x" stops at the x, and an empty text, a
// leading space or a plus sign gives no number at all. The range of Number is the limit, and a
// number beyond it is refused with value untouched. After "12x" value already holds 12, so a
// caller must not use it when the answer is false.
template <typename Number>
bool parseInteger(const std::string& text, Number& value) {
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(text.data(), last, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == last;
}

// Takes plain decimals such as "90" or "2.5"; in the fixed format "1e3" stops at the e and is
// refused. from_chars also reads "inf" and "nan", which is why the result has to be finite. A
// negative number passes here, so the caller checks the range.
bool parseSeconds(const std::string& text, double& value) {
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    return !text.empty() && result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

/// Options that take a value, in both spellings "--name VALUE" and "--name=VALUE".
const char* const kOptionsWithValue[] = {"--output", "--size",   "--fps",        "--duration", "--cover", "--lyrics",
                                         "--title",  "--artist", "--album",      "--config-dir", "--pref", "--plugin",
                                         "--audio-source", "--seed", "--effect"};

/// The cover art effects of the plug-in's kCoverArtEffectPref, as --effect offers them.
const char* const kEffectNames[] = {"None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Plasma", "Slide"};

/// Options that stand for one preference of this run, as a user would guess them.
struct SettingOption {
    const char* option;
    // In the NAME=VALUE form that --pref takes, as it goes to setForThisRun unchanged.
    const char* assignment;
};
// A new row is enough for parse to know the option, but the help needs a line of its own. These
// options must stay out of kOptionsWithValue, or parse would swallow the word after them.
const SettingOption kSettingOptions[] = {
    {"--reflection", "kShowReflectionCoverArtPref=true"},
    {"--no-title", "kHideTrackInfoPref=true"},
    {"--no-lyrics", "kHideLyricsPref=true"},
    {"--no-cover", "kHideCoverArtPref=true"},
    {"--beat-accents", "kBeatAccentPref=true"},
};

// Answers a pointer into the static table, valid for the whole run, or nullptr, so that parse can
// use the result as the condition of a branch.
const SettingOption* settingOption(const std::string& name) {
    for (const SettingOption& option : kSettingOptions)
        if (name == option.option) return &option;
    return nullptr;
}

// The lengths are compared first, so the loop never reads past the end of name. The casts are
// needed because tolower is undefined for negative values other than EOF, which a plain char can
// hold for bytes above 127.
bool equalIgnoringCase(const std::string& text, const char* name) {
    if (text.size() != std::strlen(name)) return false;
    for (std::size_t index = 0; index < text.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(text[index])) != std::tolower(static_cast<unsigned char>(name[index])))
            return false;
    return true;
}

/// What the update check sends, when, and how to turn it off; the server is the build's own.
std::string updateCheckParagraph() {
    const std::string server = QUORVANE_UPDATE_SERVER;
    return "when the window opens, the visualizer asks the update server for the file\n"
           "/quorvane/download/current_version_mac.txt: a plain GET that sends the User-Agent\n"
           "\"Orbel Remote Access/1.0\" and nothing else about you or this computer (the server sees\n"
           "your address); a newer version shows a notice. Headless runs (exports, --follow\n"
           "--headless) never ask unless given --pref kCheckForUpdate=true. Turn it off in the options\n"
           "dialog (key o), with kCheckForUpdate = bool false in preferences.conf, with\n"
           "--pref kCheckForUpdate=false for one run, or with an empty QUORVANE_UPDATE_SERVER in the\n"
           "environment (which may also name another server).\n" +
           (server.empty() ? std::string("This build names no server and never asks: installed from a package, it is\n"
                                         "updated by the package manager.\n")
                           : "This build's server: " + server + "\n");
}

std::string effectList() {
    std::string list;
    for (const char* name : kEffectNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

// Decides whether parse takes the next word as the value, so an option whose branch reads value
// has to be in the table. --follow is left out because its name is optional: its own branch
// decides about the next word.
bool takesValue(const std::string& name) {
    for (const char* option : kOptionsWithValue)
        if (name == option) return true;
    return false;
}

/// --video-per-track needs a playlist and an --output that is (or will be) a folder.
bool checkVideoPerTrack(const PlayerOptions& options, std::string& error) {
    if (options.follow) {
        error = "--video-per-track writes the tracks of a playlist, not what another player plays";
        return false;
    }
    // Past this point the run is known to be headless: parse sets headlessRequested together with
    // every output path it accepts.
    if (options.outputPath.empty()) {
        error = "--video-per-track needs --output naming the folder that receives the videos";
        return false;
    }
    struct stat status;
    // stat follows links, so a link to a folder counts as a folder. When stat fails, for instance
    // because nothing is there yet, this is false, and HeadlessPlayer::run later makes the folder
    // with its parents.
    const bool existsAsOther = ::stat(options.outputPath.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
    if (FrameOutput::isVideoPath(options.outputPath) || existsAsOther) {
        error = "--video-per-track writes one video per track into a folder, and '" + options.outputPath +
                "' names a file: give --output a folder";
        return false;
    }
    return true;
}

}  // namespace

bool PlayerOptions::isValidPlayerName(const std::string& name) {
    // Elements of letters, digits, '_' and '-', separated by single dots, as bus names are.
    if (name.empty() || name.size() > 200 || name.front() == '.' || name.back() == '.') return false;
    // Starting as if a dot came before puts the first character under the rule for the start of an
    // element, so a leading digit is refused.
    char previous = '.';
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '-' || c == '.';
        // A digit may not begin an element: "vlc.instance42" passes and "vlc.42" does not. Two
        // dots in a row would leave an empty element between them.
        if (!allowed || (c == '.' && previous == '.') || (previous == '.' && c >= '0' && c <= '9')) return false;
        previous = c;
    }
    return true;
}

bool PlayerOptions::parseSize(const std::string& text, int& width, int& height) {
    // The split is at the first x: "1280x720" gives 1280 and 720, while in "1x2x3" the rest,
    // "2x3", fails as a number. A capital X does not separate.
    const std::size_t cross = text.find('x');
    if (cross == std::string::npos) return false;
    int parsedWidth = 0, parsedHeight = 0;
    if (!parseInteger(text.substr(0, cross), parsedWidth) || !parseInteger(text.substr(cross + 1), parsedHeight))
        return false;
    if (parsedWidth < kMinimumCanvasSide || parsedHeight < kMinimumCanvasSide || parsedWidth > kMaximumCanvasSide ||
        parsedHeight > kMaximumCanvasSide)
        return false;
    // Stored only once both sides have passed, so a refused text leaves the caller's size as it
    // was.
    width = parsedWidth;
    height = parsedHeight;
    return true;
}

std::vector<std::string> PlayerOptions::effectNames() {
    return std::vector<std::string>(std::begin(kEffectNames), std::end(kEffectNames));
}

// Answers the table's own spelling, so "plasma" becomes "Plasma" before it goes into a preference
// assignment. When nothing matches, name is left alone.
bool PlayerOptions::effectNamed(const std::string& text, std::string& name) {
    for (const char* effect : kEffectNames) {
        if (equalIgnoringCase(text, effect)) {
            name = effect;
            return true;
        }
    }
    return false;
}

// Lets PreferenceFile turn NAME=VALUE into a key and a line and appends the pair. Earlier entries
// of the same key stay in the list, so the order of the list has to be kept for the last value to
// win. On a refusal nothing is appended and error holds the bare reason, before which parse puts
// the option's name.
bool PlayerOptions::setForThisRun(const std::string& assignment, std::string& error) {
    std::string key, line;
    if (!PreferenceFile::makeLine(assignment, key, line, error)) return false;
    preferenceLines.emplace_back(key, line);
    return true;
}

bool PlayerOptions::parse(int argc, const char* const* argv, PlayerOptions& options, std::string& error) {
    // Clears whatever the caller left there, so a second parse does not inherit the files or
    // preference lines of the first.
    options = PlayerOptions();
    bool onlyFilesFollow = false;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        // A lone "-" and an empty word count as files too. After "--" even a name such as
        // "-intro.wav" is one.
        if (onlyFilesFollow || argument.empty() || argument[0] != '-' || argument == "-") {
            options.audioFiles.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyFilesFollow = true;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        const std::size_t equals = argument.find('=');
        // Only the first '=' splits, so "--pref=kTrackInfoFontSize=40" gives the name "--pref" and
        // the value "kTrackInfoFontSize=40". Short options are not split: "-v=1" stays whole and
        // ends as an unknown option.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        // The next word is taken whatever it looks like: "--title --demo" sets the title to
        // "--demo" and does not ask for the demo. Moving the index on keeps the loop from reading
        // that word again as an option or a file.
        if (takesValue(name) && !hasValue) {
            if (index + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++index];
            hasValue = true;
        } else if (!takesValue(name) && hasValue && name != "--follow") {
            error = name + " takes no value";
            return false;
        }

        if (name == "--help" || name == "-h") {
            // Only noted here: the loop goes on, so a wrong option after --help still ends in an
            // error.
            options.showHelp = true;
        } else if (name == "--version") {
            options.showVersion = true;
        } else if (name == "--demo") {
            options.demo = true;
        } else if (name == "--headless") {
            options.headlessRequested = true;
        } else if (name == "--realtime") {
            options.realtime = true;
        } else if (name == "--video-per-track") {
            options.videoPerTrack = true;
        } else if (name == "--seed") {
            if (!parseInteger(value, options.randomSeed)) {
                error = "--seed wants a whole number from 0 to 4294967295, not '" + value + "'";
                return false;
            }
            // Zero is a valid seed, so the number alone cannot tell whether one was given;
            // HeadlessPlayer::makeView passes the seed on only when this is set.
            options.randomSeedGiven = true;
        } else if (name == "--fullscreen") {
            options.fullScreen = true;
        } else if (name == "--verbose" || name == "-v") {
            options.verbose = true;
        } else if (name == "--output") {
            if (value.empty()) {
                error = "--output needs a path";
                return false;
            }
            options.outputPath = value;
            // The checks after the loop rely on this: --realtime or --seed together with --output
            // needs no --headless.
            options.headlessRequested = true;
        } else if (name == "--size") {
            if (!parseSize(value, options.width, options.height)) {
                error = "--size wants WIDTHxHEIGHT, each side from 64 to 16384 pixels, not '" + value + "'";
                return false;
            }
        } else if (name == "--fps") {
            // A fraction such as "29.97" is refused, as the number stops at the dot. The limits
            // stand as plain text in the message and have to change with the constant.
            if (!parseInteger(value, options.framesPerSecond) || options.framesPerSecond < 1 ||
                options.framesPerSecond > kMaximumFramesPerSecond) {
                error = "--fps wants a whole number from 1 to 240, not '" + value + "'";
                return false;
            }
        } else if (name == "--duration") {
            // Zero is refused because HeadlessPlayer reads a duration of 0 as no limit.
            if (!parseSeconds(value, options.durationInSeconds) || options.durationInSeconds <= 0.0 ||
                options.durationInSeconds > kMaximumDurationInSeconds) {
                error = "--duration wants seconds above 0 (at most 86400), not '" + value + "'";
                return false;
            }
        } else if (name == "--cover") {
            options.coverPath = value;
        } else if (name == "--lyrics") {
            options.lyricsPath = value;
        } else if (name == "--title") {
            options.title = value;
            // Keeps an empty title given on purpose (--title "") apart from no title option at
            // all; the artist and the album work the same way.
            options.hasTitle = true;
        } else if (name == "--artist") {
            options.artist = value;
            options.hasArtist = true;
        } else if (name == "--album") {
            options.album = value;
            options.hasAlbum = true;
        } else if (name == "--config-dir") {
            if (value.empty()) {
                error = "--config-dir needs a folder";
                return false;
            }
            options.configDirectory = value;
        } else if (const SettingOption* setting = settingOption(name)) {
            std::string reason;
            // Takes the same route as --pref, so both may name one key: "--no-lyrics --pref
            // kHideLyricsPref=false" leaves two entries with the false one last.
            if (!options.setForThisRun(setting->assignment, reason)) {
                error = name + ": " + reason;
                return false;
            }
        } else if (name == "--effect") {
            std::string effect, reason;
            if (!effectNamed(value, effect)) {
                error = "--effect wants one of " + effectList() + " (any letter case), not '" + value + "'";
                return false;
            }
            // Uses the spelling found in the table, not the user's own.
            if (!options.setForThisRun("kCoverArtEffectPref=" + effect, reason)) {
                error = "--effect " + reason;
                return false;
            }
        } else if (name == "--pref") {
            std::string reason;
            if (!options.setForThisRun(value, reason)) {
                error = "--pref " + reason;
                return false;
            }
        } else if (name == "--follow") {
            // The name is optional: "--follow NAME" takes the next word unless it is an option.
            if (!hasValue && index + 1 < argc && argv[index + 1][0] != '-' && argv[index + 1][0] != '\0') {
                value = argv[++index];
                hasValue = true;
            }
            // "--follow=" has a value, though an empty one, and is refused here; a bare --follow
            // skips the check and leaves followName empty.
            if (hasValue && !isValidPlayerName(value)) {
                error = "--follow wants the NAME of org.mpris.MediaPlayer2.NAME (letters, digits, '_', '-', '.'), "
                        "not '" + value + "'";
                return false;
            }
            options.follow = true;
            options.followName = value;
        } else if (name == "--audio-source") {
            // Only the form is checked: whether a source of that name exists is not known at this
            // point.
            if (value.empty() || value.find_first_of(" \t\n\r") != std::string::npos) {
                error = "--audio-source wants monitor, none or the name of a sound source, not '" + value + "'";
                return false;
            }
            options.audioSource = value;
        } else if (name == "--plugin") {
            if (value.empty()) {
                error = "--plugin needs a bundle folder";
                return false;
            }
            options.pluginBundle = value;
        } else {
            error = "unknown option '" + argument + "'";
            return false;
        }
    }
    // Has to wait for the end of the loop, as files and --demo may come before or after --follow.
    if (options.follow && (!options.audioFiles.empty() || options.demo)) {
        error = "--follow shows another player's music: give no audio file and no --demo";
        return false;
    }
    // With nothing to play and nobody to follow, the demo is chosen as if it had been asked for.
    if (options.audioFiles.empty() && !options.follow) options.demo = true;
    if (options.realtime && !options.headlessRequested) {
        error = "--realtime is for headless runs (add --headless)";
        return false;
    }
    if (options.randomSeedGiven && !options.headlessRequested) {
        error = "--seed is for headless renders (add --headless): a window shows different choices each time";
        return false;
    }
    // Comes last because it needs the final output path and looks at the file system, which the
    // other checks here do not.
    return !options.videoPerTrack || checkVideoPerTrack(options, error);
}

// Builds the text in one string and prints nothing itself. The short form ends after the options
// with a pointer to --help; the complete one adds the window's keys, the preference names as
// PreferenceFile lists them, the update check and the exit statuses.
std::string PlayerOptions::usage(bool complete) {
    std::string text =
        "Usage: quorvane-player [OPTIONS] [AUDIO_FILE...]\n"
        "       quorvane-player [OPTIONS] --follow [NAME]\n"
        "Plays audio files (WAV, FLAC, Ogg Vorbis, MP3, and what else libsndfile reads) and shows them\n"
        "through the Quorvane visualizer plug-in, in a window or headless into frames or a video.\n"
        "\n"
        "Options:\n"
        "  --demo                  the built-in demo (the default when no file is given)\n"
        "  --headless              render offscreen; no display needed (the default without $DISPLAY)\n"
        "  --output PATH           headless: a directory receives frame-000001.png, ...; a name ending\n"
        "                          in .mp4 (H.264 and AAC) or .webm (VP9 and Opus) receives a video\n"
        "                          with the sound; implies --headless. Default: quorvane-video.mp4\n"
        "                          in the current folder\n"
        "  --size WIDTHxHEIGHT     canvas size in pixels (default 1280x720)\n"
        "  --fps N                 headless frames per second of play time (default 30)\n"
        "  --duration SECONDS      stop after this much play time (a window then also closes at the\n"
        "                          end of the playlist)\n"
        "  --cover IMAGE           cover art (JPEG or PNG) to send instead of the file's own\n"
        "  --lyrics TEXTFILE       lyrics (UTF-8 text or .lrc) to give instead of the file's own\n"
        "  --title TEXT, --artist TEXT, --album TEXT   track information instead of the tags\n"
        "  --config-dir DIR        where the plug-in keeps its preferences\n"
        "  --follow [NAME]         show what another media player plays (MPRIS on the session bus):\n"
        "                          org.mpris.MediaPlayer2.NAME, or without NAME the one that plays;\n"
        "                          in a window space, n and p control it\n"
        "  --audio-source SOURCE   with --follow: the sound to analyse: monitor (what the desktop\n"
        "                          plays; the default), none, or a PulseAudio/PipeWire source name\n"
        "  --plugin BUNDLE         load another plug-in bundle (default: the one built beside the player)\n"
        "  --video-per-track       headless: with --output naming a folder, each track of the playlist\n"
        "                          becomes a video of its own there, \"NN - Title.mp4\", with its sound\n"
        "  --seed N                headless: the seed of the visualizer's random choices (0 to\n"
        "                          4294967295); the same seed renders the same frames (default: a fixed one)\n"
        "  --realtime              headless: follow the wall clock instead of rendering as fast as possible\n"
        "  --fullscreen            window: start in full screen\n"
        "  --verbose, -v           print every message sent to the plug-in (headless: and at the end\n"
        "                          where a frame's time went)\n"
        "  --version               print the version and exit\n"
        "  --help, -h              print this text and exit\n"
        "\n"
        "Settings of this run only (the saved preferences stay as they are):\n"
        "  --effect NAME           the cover art effect, in any letter case:\n"
        "                          " + effectList() + "\n"
        "  --reflection            the plain cover (--effect None) with its mirror image below it\n"
        "  --no-title              hide the track's title\n"
        "  --no-lyrics             hide the lyrics\n"
        "  --no-cover              hide the cover art\n"
        "  --beat-accents          the cover answers each beat of the music (the demo's own choice)\n"
        "  --pref NAME=VALUE       any preference by its key name, e.g. --pref kTrackInfoFontSize=40;\n"
        "                          may be repeated; the last value of a key wins. The values each key\n"
        "                          takes: man quorvane-player, section PREFERENCES\n";
    if (!complete) return text + "The keys of the window and the preference names: quorvane-player --help\n";
    text +=
        "\n"
        "Keys in the window:\n"
        "  space            pause / resume\n"
        "  n  /  p          next / previous track\n"
        "  Right  /  Left   seek 10 s forward / back\n"
        "  f                full screen on / off\n"
        "  o                the visualizer's options\n"
        "  q  /  Escape     quit\n"
        "With --follow, space, n and p go to the followed player.\n"
        "Other keys go to the visualizer (for example i and d while its update notice shows).\n"
        "\n"
        "Headless frame N (counting from 1) shows play time (N-1)/fps seconds. While playing, the\n"
        "player is reachable over MPRIS as org.mpris.MediaPlayer2.quorvane on the session bus.\n"
        "\n"
        "Preference names for --pref:\n";
    std::string line = " ";
    for (const std::string& key : PreferenceFile::keyNames()) {
        // Wraps the names at 96 columns, the 1 being the space before the key: on a line of 80
        // characters a key of 15 still fits (80 + 15 + 1 = 96), and one of 16 starts a new line.
        if (line.size() + key.size() + 1 > 96) {
            text += line + "\n";
            line = " ";
        }
        line += " " + key;
    }
    // The loop writes a line out only when the next key does not fit, so the last one is still
    // waiting here.
    text += line + "\n";
    text +=
        "\n"
        "Update check: " + updateCheckParagraph() + "\n"
        "Exit status: 0 when everything played, 1 when the plug-in, the audio or the output failed or\n"
        "the display went away, 2 for a wrong command line, 130 after Ctrl-C (SIGINT) and 143 after\n"
        "SIGTERM (128 + the signal; the player ends within 2 s of it, whatever the plug-in does).\n";
    return text;
}

}  // namespace QuorvaneHost
