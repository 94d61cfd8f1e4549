#ifndef QuorvaneHost_FrameWorker_h
#define QuorvaneHost_FrameWorker_h

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QuorvaneHost {

/// Hands frames from the render step to a thread of their own that writes them, so that the
/// render step goes on while a frame is encoded. A few buffers go round between the two: a frame
/// takes a free one (beginFrame, which waits only when none is free), fills it band by band as
/// the plug-in hands its rows over (the filler turns the plug-in's pixels into what the writer
/// takes - 4:2:0 for a video, RGB rows for PNG - in the one pass that copies them, as the
/// plug-in's pixels last only for the call) and queues it (endFrame). The last queued frame can
/// be queued again (repeatLastFrame) for a draw that delivered none. Frames are written in the
/// order they were queued. The first frame the writer refuses stops the work; beginFrame,
/// repeatLastFrame and finish then answer false with its reason.
class FrameWorker {
public:
    /// Fills the rows firstRow .. firstRow + rowCount - 1 (counted from the bottom, as the
    /// plug-in's frames are) of a buffer from their pixel words; runs on the thread that fills.
    using Filler =
        std::function<void(const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount, std::vector<uint8_t>& buffer)>;
    /// Writes one filled buffer; false with a reason stops the work. Runs on the worker's thread.
    using Writer = std::function<bool(const std::vector<uint8_t>& buffer, uint64_t frameNumber, std::string& error)>;

    /// Two buffers: one being written while the next frame is filled into the other. A third
    /// would only let the render run further ahead of an encoder that sets the pace anyway, for
    /// 3 MB more at 1920x1080.
    static constexpr std::size_t kDefaultBufferCount = 2;

    FrameWorker() = default;
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    /// Starts the thread; false when it runs already.
    bool start(Filler filler, Writer writer, std::size_t bufferCount = kDefaultBufferCount);
    /// Takes a free buffer for the next frame, waiting while the writer holds them all; false
    /// with the writer's reason once a frame was refused. One frame at a time is filled.
    bool beginFrame(std::string& error);
    /// Fills rows of the frame begun (Filler); nothing without one.
    void fillRows(const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount);
    /// Queues the frame begun for writing.
    void endFrame();
    /// Gives the buffer of a frame begun back without writing it.
    void cancelFrame();
    /// Queues the last queued frame once more (waiting while the writer is as many frames
    /// behind as there are buffers); false when no frame was queued yet, or with the writer's
    /// reason once a frame was refused.
    bool repeatLastFrame(std::string& error);
    /// A whole frame of rowCount rows at once: beginFrame, fillRows and endFrame.
    bool submit(const uint32_t* pixels, uint32_t rowCount, std::string& error);
    /// Waits until every queued frame is written and ends the thread; false with the reason when
    /// a frame was refused.
    bool finish(std::string& error);
    /// Ends the thread without writing the frames still queued (the one being written completes).
    void abandon();

    uint64_t framesWritten() const;
    /// Seconds the worker spent in the writer; seconds the render step waited for a free buffer
    /// (or for room in the queue), and spent in the filler.
    double secondsWriting() const;
    double secondsWaitingForBuffers() const;
    double secondsFilling() const;
    /// Processor seconds the worker's thread used, known once it has ended (finish or abandon).
    double processorSecondsWriting() const;

private:
    static constexpr std::size_t kNoBuffer = static_cast<std::size_t>(-1);

    /// The thread: writes what is queued until stopped, then notes the processor time it used.
    void work();
    void writeQueuedFrames();
    void stopAndJoin(bool dropQueuedFrames);
    /// One use of a buffer ends (a queued copy written or dropped, or its place as the last
    /// frame taken); with the last use it is free again. Under the lock.
    void release(std::size_t index);
    void dropQueued();

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> buffers;
    // A buffer is free when nothing uses it: each queued copy of it, the one being written and
    // its place as the last frame count as uses.
    std::vector<unsigned> uses;
    std::vector<std::size_t> freeBuffers;
    std::deque<std::size_t> queued;
    std::size_t filling = kNoBuffer;
    std::size_t lastFrame = kNoBuffer;
    Filler filler;
    Writer writer;
    std::thread thread;
    bool stopping = false;
    bool failed = false;
    std::string failure;
    uint64_t submitted = 0;
    uint64_t written = 0;
    double writingSeconds = 0.0;
    double waitingSeconds = 0.0;
    double fillingSeconds = 0.0;
    double threadProcessorSeconds = 0.0;
};

}  // namespace QuorvaneHost

#endif
