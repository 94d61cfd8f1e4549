#ifndef QuorvaneHost_QuitSignal_h
#define QuorvaneHost_QuitSignal_h

namespace QuorvaneHost {

/// Ctrl-C (SIGINT) and SIGTERM end the player the way its quit key does: the plug-in still gets
/// its stop, 'Vdct' and 'clr ', and the private folder is removed. The end is bounded: what is
/// not done within kCleanEndSeconds of the signal (a plug-in stuck in a message, an encoder that
/// does not finish) is cut short with one line, and the process ends with the same status. A
/// second signal ends at once.
class QuitSignal {
public:
    static constexpr double kCleanEndSeconds = 1.0;

    static void install();
    static bool wasRaised();
    /// 128 + the signal's number (130 for SIGINT, 143 for SIGTERM); 0 while none came.
    static int exitStatus();
    /// The player ends for another reason (its display went away): it too must be over within
    /// kCleanEndSeconds, with this status if it is cut short.
    static void boundTheEnd(int status);
};

}  // namespace QuorvaneHost

#endif
