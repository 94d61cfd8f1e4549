#include "VisualFileDescriptor.h"

#include <unistd.h>

namespace Orbel {

VisualFileDescriptor::~VisualFileDescriptor() {
    if (descriptor >= 0) ::close(descriptor);
}

bool VisualFileDescriptor::close() {
    const int closing = descriptor;
    descriptor = -1;
    return closing < 0 || ::close(closing) == 0;
}

}  // namespace Orbel
