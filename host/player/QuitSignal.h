#ifndef QuorvaneHost_QuitSignal_h
#define QuorvaneHost_QuitSignal_h

namespace QuorvaneHost {

/// Ctrl-C (SIGINT) and SIGTERM end the player the way its quit key does: the plug-in still gets
/// its stop, 'Vdct' and 'clr ', and the private folder is removed. A second signal ends at once.
class QuitSignal {
public:
    static void install();
    static bool wasRaised();
};

}  // namespace QuorvaneHost

#endif
