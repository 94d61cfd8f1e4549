#ifndef VisualGraphicsCore_h
#define VisualGraphicsCore_h

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "VisualGraphicTypes.h"

struct QuorvaneHostView;

namespace Orbel {

class VisualRenderView;

/// The platform half of the graphics layer: it keeps the host's view record, creates the
/// plug-in's render view from it, and reports the canvas size in device pixels.
///
/// setPlatformView comes from the host's thread while frames may run on the render thread, so
/// the stored record and sizes are guarded by a mutex of their own.
class VisualGraphicsCore {
public:
    static VisualGraphicsCore* getInstance();
    /// Cleans up the render view, then deletes the singleton.
    static void dispose();

    /// Copies the host's record (the host owns it and may free it after the call), then measures
    /// the canvas. A null record forgets the previous one; a record too short to name its
    /// backend is refused with a log line. While an offscreen view exists, a record of the same
    /// backend with another size gives its canvas the new size.
    void setPlatformView(const QuorvaneHostView* hostView);
    /// The stored copy of the host's record, or null.
    const QuorvaneHostView* getPlatformView();

    /// Measures the canvas and stores the size.
    void refreshCanvasRect();
    /// Lets the render view follow the host's new geometry; its next frame sets the viewport.
    void updateRenderView();
    /// The canvas in device pixels: measured anew where something can be measured (the render
    /// view, else an offscreen record's size), else the stored size; 0 x 0 without a view.
    PixelRect getCanvasRect();
    /// Device pixels per point; X11 and offscreen canvases count device pixels only: 1.0.
    float getScreenScaleFactor();

    /// Creates and sets up the render view the stored record asks for; false, with the log line
    /// "error: unable to setup visualView ...", when there is no record or the view fails.
    bool setupContext();
    /// Starts the view's frame loop; false without a view or when it cannot start.
    bool startRendering();
    /// Stops the frame loop and keeps the context, so that what was made with it can be deleted
    /// with it current. Nothing without a view.
    void stopRendering();
    /// Stops the frame loop, releases the context and forgets the view. Nothing without a view.
    void cleanupContext();
    /// Answers 0: the render view makes its context current around every frame itself. Work on
    /// the context outside a frame (preparing rendering on the host's thread) brackets itself
    /// with lockContext()/unlockContext() or a ContextLock.
    int setCurrentContext();
    /// Nothing: the render view presents each frame when the frame procedure returns.
    void finishGLDrawing();

    /// Takes the render view's context lock and makes the context current on this thread;
    /// false without a view or context. Nestable; pair every true answer with unlockContext().
    bool lockContext();
    void unlockContext();

    /// Holds the context lock for the lifetime of the object.
    class ContextLock {
    public:
        ContextLock() : locked(VisualGraphicsCore::getInstance()->lockContext()) {}
        ~ContextLock() {
            if (locked) VisualGraphicsCore::getInstance()->unlockContext();
        }
        ContextLock(const ContextLock&) = delete;
        ContextLock& operator=(const ContextLock&) = delete;
        bool isLocked() const { return locked; }

    private:
        bool locked;
    };

    /// The render view between setupContext and cleanupContext (for stepping frames and for
    /// tests), else null. Owned by the core.
    VisualRenderView* getRenderView();

private:
    VisualGraphicsCore();
    ~VisualGraphicsCore();
    VisualGraphicsCore(const VisualGraphicsCore&) = delete;
    VisualGraphicsCore& operator=(const VisualGraphicsCore&) = delete;

    /// Called with stateMutex held.
    PixelRect measureCanvas() const;
    /// Gives an offscreen view the size of the stored record, where that differs.
    void resizeOffscreenCanvasToRecord();

    static VisualGraphicsCore* theVisualGraphicsCore;

    std::mutex stateMutex;
    std::unique_ptr<QuorvaneHostView> platformView;  // our copy of the host's record
    std::string platformDisplayName;                 // what the copy's display name points at
    uint64_t canvasPixelWidth = 0;
    uint64_t canvasPixelHeight = 0;
    std::unique_ptr<VisualRenderView> visualView;
};

}  // namespace Orbel

#endif
