// Builds the Linux text engine behind VisualTextRenderer.

#include "PangoTextRenderer.h"
#include "VisualTextRenderer.h"

namespace Orbel {

VisualTextRenderer* VisualTextRenderer::createPlatformRenderer() { return PangoTextRenderer::create(); }

}  // namespace Orbel
