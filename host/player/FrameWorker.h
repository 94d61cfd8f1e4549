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
/// render step goes on while a frame is encoded. A few buffers go round between the two: submit
/// fills a free one from the frame (the filler turns the plug-in's pixels into what the writer
/// takes - 4:2:0 for a video, RGB rows for PNG - in the one pass that copies them, as the
/// plug-in's pixels last only for the call) and waits only when no buffer is free. Frames are
/// written in the order they were submitted. The first frame the writer refuses stops the work;
/// submit and finish then answer false with its reason.
class FrameWorker {
public:
    /// Fills a buffer from a frame's pixel words; runs on the thread that submits.
    using Filler = std::function<void(const uint32_t* pixels, std::vector<uint8_t>& buffer)>;
    /// Writes one filled buffer; false with a reason stops the work. Runs on the worker's thread.
    using Writer = std::function<bool(const std::vector<uint8_t>& buffer, uint64_t frameNumber, std::string& error)>;

    /// Two buffers: one being written while the next frame is copied into the other. A third
    /// would only let the render run further ahead of an encoder that sets the pace anyway, for
    /// 8 MB more at 1920x1080.
    static constexpr std::size_t kDefaultBufferCount = 2;

    FrameWorker() = default;
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    /// Starts the thread; false when it runs already.
    bool start(Filler filler, Writer writer, std::size_t bufferCount = kDefaultBufferCount);
    /// Fills a buffer from the frame and queues it; false with the writer's reason once a frame
    /// was refused.
    bool submit(const uint32_t* pixels, std::string& error);
    /// Waits until every queued frame is written and ends the thread; false with the reason when
    /// a frame was refused.
    bool finish(std::string& error);
    /// Ends the thread without writing the frames still queued (the one being written completes).
    void abandon();

    uint64_t framesWritten() const;
    /// Seconds the worker spent in the writer; seconds submit waited for a free buffer, and
    /// spent in the filler.
    double secondsWriting() const;
    double secondsWaitingForBuffers() const;
    double secondsFilling() const;

private:
    void work();
    void stopAndJoin(bool dropQueued);

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::size_t> freeBuffers;
    std::deque<std::size_t> queued;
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
};

}  // namespace QuorvaneHost

#endif
