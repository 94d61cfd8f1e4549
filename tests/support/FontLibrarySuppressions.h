#ifndef FontLibrarySuppressions_h
#define FontLibrarySuppressions_h

// Text layout and drawing share one set of sanitizer suppressions: a program may lay out text
// and draw with OpenGL at once, and the runtime looks the suppressions up only once.
#include "GraphicsSanitizerSupport.h"

#endif
