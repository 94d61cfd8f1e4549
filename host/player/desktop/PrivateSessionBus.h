#ifndef QuorvaneHost_PrivateSessionBus_h
#define QuorvaneHost_PrivateSessionBus_h

#include <sys/types.h>

#include <string>

namespace QuorvaneHost {

/// A session bus of the player's own, for a run where there is none: a dbus-daemon
/// started for the run whose address becomes DBUS_SESSION_BUS_ADDRESS of the process, so that
/// the player can publish itself over MPRIS and the plug-in's lyrics script can reach it. The
/// daemon ends with the run (stop() or the destructor), and the variable is removed again.
/// Start it before any other thread runs: it changes the environment.
class PrivateSessionBus {
public:
    /// Real seconds the daemon has to announce its address.
    static constexpr int kStartTimeoutInMS = 5000;

    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    /// Starts dbus-daemon --session; false with a reason when it cannot be started or does not
    /// tell its address in time.
    bool start(std::string& error);
    /// Starts the daemon unless the process has a session bus already (so that the plug-in's
    /// lyrics script reaches the player in a window and headless alike); false with a reason
    /// when one was needed and could not be started.
    bool startUnlessThereIsOne(std::string& error);
    void stop();
    bool isRunning() const { return daemon > 0; }
    const std::string& getAddress() const { return address; }
    pid_t getDaemonProcessId() const { return daemon; }

private:
    bool readAddress(int descriptor, std::string& error);

    pid_t daemon = -1;
    std::string address;
};

}  // namespace QuorvaneHost

#endif
