#ifndef PlayerSoundServer_h
#define PlayerSoundServer_h

// A PulseAudio server for the player's tests, on a null sink, that nobody else reaches: its
// home, runtime folder and socket are in the test's folder. Header only.

#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "PlayerTestSupport.h"

namespace PlayerTest {

/// Polls a condition every 50 ms for up to the seconds.
inline bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

/// The server; start() waits until it answers, kill() ends it at once (as a crash would).
class SoundServer {
public:
    explicit SoundServer(const std::string& aFolder) : folder(aFolder), socket(aFolder + "/native") {
        ::mkdir(folder.c_str(), 0700);
    }
    ~SoundServer() { kill(); }
    std::string address() const { return "unix:" + socket; }
    bool start() {
        server = std::make_unique<PlayerTest::Program>(
            std::vector<std::string>{"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
                                     "--load=module-null-sink",
                                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
            std::vector<std::string>{"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder, "XDG_CONFIG_HOME=" + folder,
                                     "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "PULSE_SERVER="},
            folder);
        return waitFor([this] { return answers(); }, 10.0);
    }
    void kill() {
        if (!server) return;
        ::kill(server->getProcess(), SIGKILL);
        server->wait(10.0);
        server.reset();
    }
    bool answers() const {
        return PlayerTest::runProgram({"pactl", "--server=" + address(), "info"}, {}, folder, 5.0).exitStatus == 0;
    }
    /// Whether a program plays into the server now.
    bool hasPlayback() const { return listsAny("sink-inputs"); }
    /// Whether a program records from the server now.
    bool hasRecording() const { return listsAny("source-outputs"); }

private:
    bool listsAny(const std::string& kind) const {
        const PlayerTest::RunResult listed =
            PlayerTest::runProgram({"pactl", "--server=" + address(), "list", "short", kind}, {}, folder, 5.0);
        return listed.exitStatus == 0 && !listed.output.empty();
    }

    std::string folder;
    std::string socket;
    std::unique_ptr<PlayerTest::Program> server;
};

}  // namespace PlayerTest

#endif
