/*
 * Draws a NURBS surface through GLU, optionally with texture coordinates laid over the same
 * parameter space. The constructor copies the knots and creates the GLU renderer; setControlPoints
 * must supply points before draw shows anything, and a texture takes part only after setTexture
 * followed by setTextureControlPoints. Renderer settings go through setNurbsProperty, which also
 * records them so that a copied surface can set up a renderer of its own. Each object owns its
 * renderer, while the GL texture is known only by name and is not deleted here.
 */
#include "VisualNurbs.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

constexpr float kControlPointSize = 3.0f;

// A null pointer gives an empty vector whatever the count says; the constructor detects missing
// knots by comparing the sizes.
std::vector<float> copyOfFloats(const float* values, std::size_t count) {
    if (!values || count == 0) return {};
    return std::vector<float>(values, values + count);
}

GLenum textureTarget(bool useRectExtension) { return useRectExtension ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D; }

}  // namespace

VisualNurbs::VisualNurbs(uint8_t sKnotCountValue, const float* sKnotValues, uint8_t tKnotCountValue,
                         const float* tKnotValues, uint16_t sStrideValue, uint16_t tStrideValue, uint16_t sOrderValue,
                         uint16_t tOrderValue)
    : sKnotCount(sKnotCountValue),
      sKnots(copyOfFloats(sKnotValues, sKnotCountValue)),
      tKnotCount(tKnotCountValue),
      tKnots(copyOfFloats(tKnotValues, tKnotCountValue)),
      sStride(sStrideValue),
      tStride(tStrideValue),
      sOrder(sOrderValue),
      tOrder(tOrderValue) {
    // Without the knots the counts promise, GLU would read past them: such a surface has none.
    if (sKnots.size() != sKnotCount || tKnots.size() != tKnotCount) {
        QUORVANE_LOG_AT("Err: NURBS surface without its knots");
        // Both directions are cleared even if only one lacked its knots, so that each count still
        // agrees with its array.
        sKnotCount = tKnotCount = 0;
        sKnots.clear();
        tKnots.clear();
    }
    createRenderer();
}

VisualNurbs::VisualNurbs(const VisualNurbs& other) { copyFrom(other); }

VisualNurbs& VisualNurbs::operator=(const VisualNurbs& other) {
    if (this == &other) return *this;
    // copyFrom creates a new renderer and overwrites the pointer, so the old one has to go first
    // or it would leak.
    deleteRenderer();
    copyFrom(other);
    return *this;
}

VisualNurbs::~VisualNurbs() { deleteRenderer(); }

void VisualNurbs::copyFrom(const VisualNurbs& other) {
    sKnotCount = other.sKnotCount;
    sKnots = other.sKnots;
    tKnotCount = other.tKnotCount;
    tKnots = other.tKnots;
    sStride = other.sStride;
    tStride = other.tStride;
    sOrder = other.sOrder;
    tOrder = other.tOrder;
    controlPoints = other.controlPoints;
    controlPointsVisibility = other.controlPointsVisibility;
    // The description is duplicated, but the name in it still refers to the same GL texture, which
    // must exist for as long as either surface draws with it.
    nurbsTexture = other.nurbsTexture ? std::make_unique<NurbsTexture>(*other.nurbsTexture) : nullptr;
    displayMode = other.displayMode;
    missingControlPointsLogged = false;
    createRenderer();
    // A fresh GLU renderer starts with default settings, so the recorded ones are replayed. This
    // has to follow createRenderer: without a renderer setNurbsProperty only records.
    for (const auto& property : other.rendererProperties) setNurbsProperty(property.first, property.second);
}

void VisualNurbs::createRenderer() {
    nurbsRenderer = gluNewNurbsRenderer();
    // With a null renderer the surface still accepts settings and points, but draw returns at
    // once.
    if (!nurbsRenderer) QUORVANE_LOG_AT("Err: gluNewNurbsRenderer failed");
}

void VisualNurbs::deleteRenderer() {
    if (nurbsRenderer) gluDeleteNurbsRenderer(nurbsRenderer);
    nurbsRenderer = nullptr;
}

void VisualNurbs::setNurbsProperty(unsigned property, float value) {
    // Recorded even when there is no renderer, because copyFrom takes the settings from here and
    // not from GLU. A later value for the same property replaces the earlier one.
    rendererProperties[property] = value;
    if (nurbsRenderer) gluNurbsProperty(nurbsRenderer, property, value);
}

void VisualNurbs::setSamplingTolerance(double tolerance) {
    setNurbsProperty(GLU_SAMPLING_TOLERANCE, static_cast<float>(tolerance));
}

void VisualNurbs::setDisplayMode(NurbsDisplayMode mode) {
    switch (mode) {
        case kNurbsDisplayFill:
            setNurbsProperty(GLU_DISPLAY_MODE, GLU_FILL);
            break;
        case kNurbsDisplayOutlinePolygon:
            setNurbsProperty(GLU_DISPLAY_MODE, GLU_OUTLINE_POLYGON);
            break;
        default:
            // An unknown mode changes neither the renderer nor displayMode, so the two keep
            // agreeing.
            return;
    }
    displayMode = mode;
}

uint32_t VisualNurbs::getNumberOfControlPoints() const {
    return getNumberOfControlPointsS() * getNumberOfControlPointsT();
}

// count is the number of single values, three per point: a surface of 4 by 4 points takes exactly
// 48. After a refusal the earlier points stay in place and are still drawn.
bool VisualNurbs::setControlPoints(uint16_t count, const double* values) {
    if (!values || count != getNumberOfControlPoints() * 3) {
        QUORVANE_LOG_AT("Err: %u control point values for a surface of %u points", count, getNumberOfControlPoints());
        return false;
    }
    // The doubles are narrowed to the floats that GLU reads, and the caller may release its array
    // afterwards.
    controlPoints.assign(values, values + count);
    missingControlPointsLogged = false;
    return true;
}

void VisualNurbs::setTexture(uint8_t sKnotCountValue, const float* sKnotValues, uint8_t tKnotCountValue,
                             const float* tKnotValues, uint16_t sStrideValue, uint16_t tStrideValue,
                             uint16_t sOrderValue, uint16_t tOrderValue, uint32_t textureName, bool useRectExtension) {
    // Built aside and moved in at the end, replacing any earlier texture together with its control
    // points. Until setTextureControlPoints is called again, the surface is drawn untextured.
    auto texture = std::make_unique<NurbsTexture>();
    texture->sKnots = copyOfFloats(sKnotValues, sKnotCountValue);
    texture->tKnots = copyOfFloats(tKnotValues, tKnotCountValue);
    // Taken from the copy and not from the argument, so a null knot array counts as 0 knots.
    texture->sKnotCount = static_cast<uint8_t>(texture->sKnots.size());
    texture->tKnotCount = static_cast<uint8_t>(texture->tKnots.size());
    texture->sStride = sStrideValue;
    texture->tStride = tStrideValue;
    texture->sOrder = sOrderValue;
    texture->tOrder = tOrderValue;
    texture->textureName = textureName;
    texture->useRectExtension = useRectExtension;
    nurbsTexture = std::move(texture);
}

bool VisualNurbs::setTextureControlPoints(uint16_t count, const float* values) {
    if (!nurbsTexture) {
        writeLogFormat("no NurbsTexture available in file: %s (line: %d) [%s])", __FILE__, __LINE__,
                       "setTextureControlPoints");
        return false;
    }
    // A direction has as many control points as knots minus its order: 8 knots of order 4 give 4
    // points. The comparison keeps an order above the knot count from wrapping round to a huge
    // unsigned number.
    const uint32_t sCount = nurbsTexture->sKnotCount > nurbsTexture->sOrder
                                ? nurbsTexture->sKnotCount - nurbsTexture->sOrder : 0;
    const uint32_t tCount = nurbsTexture->tKnotCount > nurbsTexture->tOrder
                                ? nurbsTexture->tKnotCount - nurbsTexture->tOrder : 0;
    // Each point has two values, so 4 by 4 points need 32. A mismatch leaves the points set before
    // untouched.
    if (!values || count != sCount * tCount * 2) {
        QUORVANE_LOG_AT("Err: %u texture control point values for a texture of %u points", count, sCount * tCount);
        return false;
    }
    nurbsTexture->controlPoints.assign(values, values + count);
    return true;
}

// A texture without control points is passed over, since GLU would otherwise read coordinates from
// an empty array.
bool VisualNurbs::textureIsDrawable() const { return nurbsTexture && !nurbsTexture->controlPoints.empty(); }

void VisualNurbs::draw() {
    if (!nurbsRenderer) return;
    if (controlPoints.empty()) {
        // A surface before its first control points: GLU would read through a null array.
        if (!missingControlPointsLogged) QUORVANE_LOG_AT("Warn: NURBS surface drawn before its control points were set");
        missingControlPointsLogged = true;
        return;
    }
    // Decided once, so that the state set up before the surface and the state undone after it
    // always match.
    const bool textured = textureIsDrawable();
    GLint previousEnvironmentMode = GL_MODULATE;
    if (textured) {
        const GLenum target = textureTarget(nurbsTexture->useRectExtension);
        glEnable(target);
        glBindTexture(target, nurbsTexture->textureName);
        // The texture takes the lit material's colour, so that light and the fade show on it.
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &previousEnvironmentMode);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    gluBeginSurface(nurbsRenderer);
    if (textured) {
        NurbsTexture& texture = *nurbsTexture;
        // The texture map has to lie in the same begin/end pair as the vertex map for GLU to
        // evaluate both at the same parameters. GL_MAP2_TEXTURE_COORD_2 reads two floats per
        // point, which is the count setTextureControlPoints checks for.
        gluNurbsSurface(nurbsRenderer, texture.sKnotCount, texture.sKnots.data(), texture.tKnotCount,
                        texture.tKnots.data(), texture.sStride, texture.tStride, texture.controlPoints.data(),
                        texture.sOrder, texture.tOrder, GL_MAP2_TEXTURE_COORD_2);
    }
    // GL_MAP2_VERTEX_3 reads three floats per point; the strides count floats between neighbouring
    // points, not bytes.
    gluNurbsSurface(nurbsRenderer, sKnotCount, sKnots.data(), tKnotCount, tKnots.data(), sStride, tStride,
                    controlPoints.data(), sOrder, tOrder, GL_MAP2_VERTEX_3);
    gluEndSurface(nurbsRenderer);
    if (textured) {
        // The environment mode is shared GL state, so the caller's value is put back for whatever
        // is drawn next.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, previousEnvironmentMode);
        glDisable(textureTarget(nurbsTexture->useRectExtension));
    }
    // The markers come after the texture is disabled, so it does not tint them.
    if (controlPointsVisibility == kVisible) drawControlPoints();
}

void VisualNurbs::drawControlPoints() const {
    glPointSize(kControlPointSize);
    glColor3f(1.0f, 1.0f, 0.0f);
    glBegin(GL_POINTS);
    // The grid of this surface, however many points it has.
    const uint32_t sCount = getNumberOfControlPointsS(), tCount = getNumberOfControlPointsT();
    for (uint32_t i = 0; i < sCount; ++i) {
        for (uint32_t j = 0; j < tCount; ++j) {
            // The strides lead to a point's first float. With an s stride of 12 and a t stride of
            // 3, point (1, 2) starts at 12 + 6 = 18 and uses floats 18 to 20.
            const std::size_t index = static_cast<std::size_t>(i) * sStride + static_cast<std::size_t>(j) * tStride;
            // All three floats must lie inside the array, so points that the strides place beyond
            // its end are skipped.
            if (index + 2 < controlPoints.size()) glVertex3fv(&controlPoints[index]);
        }
    }
    glEnd();
}

void nurbsError(unsigned code) {
    // gluErrorString answers null for a code it does not know, and passing null to "%s" would be
    // undefined.
    const GLubyte* text = gluErrorString(code);
    writeLogFormat("%s", text ? reinterpret_cast<const char*>(text) : "unknown GLU error");
}

}  // namespace Orbel
