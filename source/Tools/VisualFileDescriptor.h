#ifndef VisualFileDescriptor_h
#define VisualFileDescriptor_h

#include <string>

namespace Orbel {

/// Holds a POSIX file descriptor and closes it on every path out of its scope.
class VisualFileDescriptor {
public:
    /// Takes over the descriptor (a negative one: nothing is held).
    explicit VisualFileDescriptor(int aDescriptor) : descriptor(aDescriptor) {}
    ~VisualFileDescriptor();
    VisualFileDescriptor(const VisualFileDescriptor&) = delete;
    VisualFileDescriptor& operator=(const VisualFileDescriptor&) = delete;

    bool isOpen() const { return descriptor >= 0; }
    int get() const { return descriptor; }
    /// Writes every byte, going on after short writes and interruptions; false on an error.
    bool writeAll(const std::string& bytes);
    /// Closes now and answers whether the close succeeded (a late write error shows here);
    /// true when nothing was held.
    bool close();

private:
    int descriptor;
};

}  // namespace Orbel

#endif
