#ifndef VisualCustomization_h
#define VisualCustomization_h

namespace Orbel {

/// What makes this visualizer this one on top of the framework. All static.
class VisualCustomization {
public:
    /// Builds the actors of this visualizer in drawing order and adds them to the stage.
    static void initEnsembleMembers();
    /// The plug-in's defaults, set after the framework's and replacing some of them.
    static void setDefaultPreferenceValues();
    /// Keyboard commands; answers whether the key was used.
    static bool handleKeyPressed(char key);

private:
    VisualCustomization() = delete;
};

}  // namespace Orbel

#endif
