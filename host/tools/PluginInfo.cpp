// quorvane-plugin-info: loads a visual plug-in bundle, lets it register and prints what it
// registered. Exit status 0 on success, 1 when the bundle cannot be loaded or registered, 2 for
// a wrong command line.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "PluginBundle.h"
#include "PluginHost.h"
#include "PluginRegistration.h"

namespace {

// Printed on standard output when asked for, and on standard error after a wrong argument, so
// standard output stays empty in the failing case.
const char kUsage[] =
    "Usage: quorvane-plugin-info [--plugin DIR]\n"
    "Loads the plug-in bundle DIR (default: Quorvane/ beside this program), registers it and\n"
    "prints what it registered.\n";


void printRegistration(const std::string& libraryPath, const QuorvaneHost::PluginRegistration& registration) {
    const NumVersion& version = registration.pluginVersion;
    std::printf("Plug-in:     %s\n", libraryPath.c_str());
    std::printf("Name:        %s\n", registration.name.c_str());
    // The readable text comes first, then the raw fields. NumVersion packs decimal digits into its
    // bytes, hence the hexadecimal: a minorAndBugRev of 0x12 stands for minor 1, bug fix 2.
    std::printf("Version:     %s (major 0x%02X, minor 0x%02X, stage 0x%02X, revision %u)\n",
                registration.versionText().c_str(), version.majorRev, version.minorAndBugRev, version.stage,
                static_cast<unsigned>(version.nonRelRev));
    std::printf("Options:     %u (0x%08X)\n", registration.options, registration.options);
    std::printf("Creator:     %s\n", QuorvaneHost::PluginRegistration::fourCharCodeText(registration.creator).c_str());
    std::printf("Pulse rate:  %u per second\n", registration.pulseRateInHz);
    std::printf("Channels:    %u waveform, %u spectrum\n", registration.numWaveformChannels,
                registration.numSpectrumChannels);
    std::printf("View:        minimum %u x %u, maximum ", registration.minWidth, registration.minHeight);
    // "no limit" needs both sides to be 0. With one side limited, 800 x 0 is printed as it stands
    // and the note explains the 0.
    if (registration.maxWidth == 0 && registration.maxHeight == 0)
        std::printf("no limit\n");
    else
        std::printf("%u x %u (0: no limit)\n", registration.maxWidth, registration.maxHeight);
}

}  // namespace

int main(int argc, char** argv) {
    std::string bundleDirectory;
    for (int index = 1; index < argc; ++index) {
        // The option counts only with a word after it, which is taken as the directory whatever it
        // looks like, even "--help". A trailing "--plugin" falls through to the error branch and
        // ends with status 2. When the option is repeated, the last directory wins.
        if (std::strcmp(argv[index], "--plugin") == 0 && index + 1 < argc) {
            bundleDirectory = argv[++index];
        } else if (std::strcmp(argv[index], "--help") == 0 || std::strcmp(argv[index], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "quorvane-plugin-info: unexpected argument '%s'\n%s", argv[index], kUsage);
            return 2;
        }
    }
    // Worked out only when the command line gave no directory.
    if (bundleDirectory.empty()) bundleDirectory = QuorvaneHost::PluginBundle::defaultBundleDirectory(QUORVANE_INSTALLED_BUNDLE_FROM_BINDIR);

    QuorvaneHost::PluginHost host;
    if (!host.loadBundle(bundleDirectory)) {
        std::fprintf(stderr, "quorvane-plugin-info: %s\n", host.getError().c_str());
        return 1;
    }
    // The plug-in logs to standard output; keep its lines apart from ours.
    std::fflush(stdout);
    // Registering needs the loaded bundle, and the registration printed below is read only once
    // this has returned noErr.
    const OSStatus status = host.registerPlugin();
    if (status != noErr) {
        std::fprintf(stderr, "quorvane-plugin-info: registration failed (status %d): %s\n", static_cast<int>(status),
                     host.getError().c_str());
        return 1;
    }
    // The library path is derived again from the same directory that was loaded.
    printRegistration(QuorvaneHost::PluginBundle::libraryPathForBundle(bundleDirectory), host.getRegistration());
    host.shutdown();
    return 0;
}
