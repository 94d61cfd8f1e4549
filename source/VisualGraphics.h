#ifndef VisualGraphics_h
#define VisualGraphics_h

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VisualCanvasDevice.h"
#include "VisualGraphicTypes.h"
#include "VisualItemIdentifier.h"
#include "VisualNurbs.h"
#include "VisualVertex.h"

struct QuorvaneHostView;

namespace Orbel {

class VisualCamera;
class VisualConvolutionFilter;
class VisualString;

/// The one door of the framework to OpenGL: viewport and projections, clearing, matrices and
/// states, textures, pixels, text bitmaps, vertex chains, the renderer's capability record and
/// diagnostic text. While a rendering context exists the singleton is the registered canvas
/// device, so that cameras read the real viewport and load their projections into OpenGL.
///
/// Everything except the platform-view setters runs with the render view's context current:
/// inside a frame, or between VisualGraphicsCore::lockContext() and unlockContext().
///
/// Pixel data are 32-bit words 0xAARRGGBB in host byte order, rows from the bottom. Buffers
/// that an operation allocates, frees or replaces are malloc'ed; their owner frees them with free().
class VisualGraphics : public VisualCanvasDevice {
public:
    /// Marks, for its lifetime on the calling thread, a release of what was made with a context
    /// that is gone with its display (the X server went away): the GL objects went with it, and
    /// GL calls with no context current do nothing. Test builds, which end the program on a GL
    /// call without the context lock, accept those calls then.
    class ReleaseWithoutContext {
    public:
        explicit ReleaseWithoutContext(bool contextIsGone);
        ~ReleaseWithoutContext();
        ReleaseWithoutContext(const ReleaseWithoutContext&) = delete;
        ReleaseWithoutContext& operator=(const ReleaseWithoutContext&) = delete;

    private:
        bool active;
    };

    /// Size of the buffer getOpenGLError writes into.
    static constexpr std::size_t kOpenGLErrorTextSize = 256;
    /// Size of each renderer text of the capability record, terminator included.
    static constexpr std::size_t kRendererTextSize = 256;

    static VisualGraphics* getInstance();
    /// Disposes the rendering context and VisualGraphicsCore, then deletes the singleton.
    static void dispose();
    static bool isInitialized();

    // The platform half, forwarded to VisualGraphicsCore.
    void setPlatformView(const QuorvaneHostView* hostView);
    const QuorvaneHostView* getPlatformView();
    void refreshCanvasRect();
    PixelRect getCanvasRect();
    float getScreenScaleFactor();
    /// Creates the render view; on success this object becomes the current canvas device.
    bool setupContext();
    /// Unregisters as canvas device and removes the render view.
    void disposeContext();
    bool startRendering();
    /// Stops the frame loop and keeps the context, for deleting what was made with it.
    void stopRendering();
    /// Lets the render view follow the host's new geometry; its next frame sets the viewport.
    void updateRenderView();
    int setCurrentContext();
    void finishGLDrawing();
    /// Informative only.
    void isSetupForFullScreenMode(bool fullScreen) { fullScreenFlag = fullScreen; }
    bool getFullScreenFlag() const { return fullScreenFlag; }

    // Canvas and viewport.
    uint64_t getCanvasPixelWidth();
    uint64_t getCanvasPixelHeight();
    /// glViewport over the whole canvas.
    void setCanvasViewport();
    BottomLeftPositionedPixelRect getViewportRect();
    Pixel getViewportBottomLeftOrigin();
    void setCanvasBackgroundColor(const RGBAColor& color) { backgroundColor = color; }
    RGBAColor getBackgroundColor() const { return backgroundColor; }
    /// Clears colour and depth to the premultiplied background colour, only when the bound
    /// framebuffer is complete; answers whether it cleared.
    bool clearCanvasBackground();

    // VisualCanvasDevice: what cameras and stage boxes ask for.
    PixelRect getCanvasPixelRect() override { return getCanvasRect(); }
    ViewportOrientationAndAspectRatio getViewportOrientationAndAspectRatio() override;
    void setOrthographicProjection(double left, double right, double bottom, double top, double nearPos,
                                   double farPos, double zoom) override;
    void setPerspectiveProjection(double left, double right, double bottom, double top, double nearPos,
                                  double farPos, double zoom) override;
    void lookAt(const Point3D& eye, const Point3D& center, const Point3D& up) override;

    // Matrices and states.
    void setClippingRect(const BottomLeftPositionedPixelRect& clipRect);
    void disableClipping();
    /// Model-view selected and reset to the identity.
    void resetModelViewMatrix();
    /// Tight rows with 4-byte alignment for packing and unpacking.
    void setPixelStorageParams();
    void enableTexturing(bool useRectExtension);
    void disableTexturing(bool useRectExtension);
    void bindTexture(uint32_t textureName, bool useRectExtension);
    void enableAlphaBlending();
    void disableBlending();
    /// glColor of the premultiplied components.
    void setColor(const RGBAColor& color);
    void translateMatrix(double x, double y, double z);
    /// The angle in degrees.
    void rotateMatrix(double angle, double x, double y, double z);
    void scaleMatrix(double x, double y, double z);
    void loadModelViewIdentityMatrix();
    void setLineWidth(double width);
    void enableDepthTest();
    void disableDepthTest();
    void enableCullFace();
    void disableCullFace();
    void cullFaceFront();
    void cullFaceBack();
    /// When OpenGL reports an error, copies its text into text (kOpenGLErrorTextSize bytes) and
    /// answers true.
    bool getOpenGLError(char* text);
    int getCurrentColorBufferForPixelReadingOperations();
    int getCurrentColorBufferForPixelDrawingOperations();
    /// kGL_FRONT_COLOR_BUFFER or kGL_BACK_COLOR_BUFFER.
    void setColorBufferForPixelReadingOperations(int colorBuffer);
    void setColorBufferForPixelDrawingOperations(int colorBuffer);

    // The capability record.
    /// Reads renderer texts, version, sizes and the extension flags of the current context.
    void gatherOpenGLCapabilities();
    /// The leading digits of a version text as hex digits: "2.1" gives 0x210, "1.5.2" 0x152;
    /// stops at the first other character and after the third digit.
    static uint16_t packGLVersion(const char* versionText);
    /// Rectangle textures are offered and not switched off with setTextureRectExtensionDisabled.
    bool canUseTextureRectExtension();
    /// Makes canUseTextureRectExtension answer false, so that textures take the power-of-two 2D path.
    void setTextureRectExtensionDisabled(bool disabled) { textureRectExtensionDisabled = disabled; }
    /// Convolution always works: in hardware where the imaging subset exists, else in software.
    bool doesSupportGLConvolutionFilter() const { return true; }
    bool hasImagingSubset() const { return imagingSupported; }
    /// Whether the current context lists the extension (after gatherOpenGLCapabilities).
    bool isExtensionSupported(const char* name) const;
    const char* getRendererName() const { return rendererName; }
    const char* getRendererVendor() const { return rendererVendor; }
    const char* getRendererVersion() const { return rendererVersion; }
    uint16_t getGLVersion() const { return glVersion; }
    int getMaxTextureSize() const { return maxTextureSize; }
    int getMaxTextureUnits() const { return maxTextureUnits; }
    int getMax3DTextureSize() const { return max3DTextureSize; }
    int getMaxCubeMapTextureSize() const { return maxCubeMapTextureSize; }
    int getMaxRectangleTextureSize() const { return maxRectangleTextureSize; }

    // Coordinates and pixels (the camera gives the extents, the core the canvas size). An empty
    // camera or canvas gives 0.
    double xPixelToCoord(double pixels, const VisualCamera& camera);
    double yPixelToCoord(double pixels, const VisualCamera& camera);
    /// Pixel column from the left edge, cut to 0..65535.
    uint16_t xCoordToPixel(double x, const VisualCamera& camera);
    /// Pixel row from the bottom edge, cut to 0..65535.
    uint16_t yCoordToPixel(double y, const VisualCamera& camera);
    /// gluUnProject / gluProject with the current matrices and viewport; true on success.
    bool getCoordsOfPixelPosition(double x, double y, double z, double* coordX, double* coordY, double* coordZ);
    bool getPixelsOfCoordPosition(double x, double y, double z, double* pixelX, double* pixelY, double* pixelZ);
    /// center + radius x (cos a, sin a), a = 2 pi x index / count; the center for count 0.
    static Point3D getCirclePoint(unsigned index, unsigned count, double radius, const Point3D& center);

    // Textures and pixels.
    uint32_t getNextFreeTextureName();
    void deleteTextures(unsigned short count, const uint32_t* names);
    /// Smallest power of two >= n (1 for 0 and 1); 0 when n is above 2^31, which has none.
    static unsigned power2Ceiling(unsigned n);
    /// Uploads width x height pixels: a rectangle texture of that size, or a 2D texture of the
    /// power-of-two sizes with the picture in its lower left corner and zeros elsewhere. False,
    /// with a log line, for an empty or missing picture, a size over the renderer's maximum,
    /// a rectangle texture where there are none, or an OpenGL error.
    bool copyARGBBitmapDataToTexture(uint32_t textureName, unsigned long width, unsigned long height,
                                     bool useRectExtension, const uint32_t** pixels);
    /// Renders the text into *pixels (width x height words the caller provides), rows from the
    /// bottom; alignment "left", "center" or "right" (anything else: left). False, with a log
    /// line, when it cannot be rendered (empty or oversized bitmap, bad font size, no buffer).
    bool getStringBitmapData(const VisualString& text, unsigned width, unsigned height, const char* fontName,
                             double fontSize, double red, double green, double blue, const char* alignment,
                             uint32_t** pixels);
    /// Copies the framebuffer rectangle (relative to the viewport) into the texture's level 0.
    bool copyFramebufferToTexture(uint32_t textureName, bool useRectExtension,
                                  const BottomLeftPositionedPixelRect& rect);
    /// glGetTexImage of level 0 of the bound texture into *pixels, which must be large enough.
    bool getPixelsOfCurrentTexture(bool useRectExtension, int format, int type, uint32_t** pixels);
    /// Reads width x height pixels whose lower left corner lies at the coordinate position.
    bool readPixels(double x, double y, unsigned long width, unsigned long height, uint32_t** pixels, int format,
                    int type, const VisualCamera& camera);
    /// Draws the pixels at the raster position (x, y) in coordinates, in the format and type
    /// they come in. With a filter they are convolved first: by OpenGL where it can, else in
    /// software, in which case *pixels (malloc'ed) is freed and replaced by the filtered buffer.
    bool drawPixels(uint32_t** pixels, double x, double y, unsigned long width, unsigned long height, int format,
                    int type, const VisualConvolutionFilter* filter);
    /// gluScaleImage of the input into *out, which holds widthOut x heightOut pixels.
    bool resample(int format, unsigned long widthIn, unsigned long heightIn, int typeIn, const uint32_t* in,
                  unsigned long widthOut, unsigned long heightOut, int typeOut, uint32_t** out);
    /// A new buffer of clip width x clip height words holding the clip region (rows y .. y + h - 1,
    /// columns x .. x + w - 1 counted in memory order) of pixels whose rows are size.width long;
    /// where the region reaches past the source the words stay 0. Null for an empty clip or
    /// source. The caller frees the result with free().
    static uint32_t* clipPixelData(const uint32_t* pixels, const PixelRect& size, const TopLeftPositionedPixelRect& clip);

    // Drawing.
    /// One polygon of the vertices with colours and texture coordinates.
    void drawTexture(uint32_t textureName, const std::vector<VisualVertex*>& vertices, bool useRectExtension,
                     BlendMode blendMode);
    /// One polygon per chain as drawTexture draws it, all in one drawing state.
    void drawTextures(uint32_t textureName, const std::vector<const std::vector<VisualVertex*>*>& chains,
                      bool useRectExtension, BlendMode blendMode);
    /// One primitive (a kGL_ primitive) of the vertices; colours only where a vertex has one.
    void drawVertexChain(const std::vector<VisualVertex*>& vertices, int primitive, BlendMode blendMode);
    /// In yellow, 10 pixels from the left and 62 from the bottom: "<actor name>: unimplemented
    /// show() method in VisualActor implementation".
    void doFallbackActorShow(const char* actorName);

    // NURBS surfaces, owned here under their identifiers (dispose deletes them all).
    /// A new surface of these knots, strides and orders under the identifier; an older one of
    /// the identifier is deleted. Answers the new surface.
    VisualNurbs* createNurbsObject(const VisualItemIdentifier& identifier, uint8_t sKnotCount, const float* sKnots,
                                   uint8_t tKnotCount, const float* tKnots, uint16_t sStride, uint16_t tStride,
                                   uint16_t sOrder, uint16_t tOrder);
    /// The surface of the identifier, or null.
    VisualNurbs* getNurbsObject(const VisualItemIdentifier& identifier);
    /// Deletes the surface of the identifier; an unknown identifier changes nothing.
    void deleteNurbsObject(const VisualItemIdentifier& identifier);
    std::size_t getNumberOfNurbsObjects() const { return nurbsObjects.size(); }

private:
    VisualGraphics();
    ~VisualGraphics() override;
    VisualGraphics(const VisualGraphics&) = delete;
    VisualGraphics& operator=(const VisualGraphics&) = delete;

    void ensureCapabilities();
    bool uploadRectangleTexture(uint32_t textureName, unsigned width, unsigned height, const uint32_t* pixels);
    bool uploadPowerOfTwoTexture(uint32_t textureName, unsigned width, unsigned height, const uint32_t* pixels);

    static VisualGraphics* theVisualGraphics;

    bool fullScreenFlag = false;
    RGBAColor backgroundColor;
    char rendererName[kRendererTextSize] = {};
    char rendererVendor[kRendererTextSize] = {};
    char rendererVersion[kRendererTextSize] = {};
    int maxTextureUnits = 0;
    int maxTextureSize = 0;
    int max3DTextureSize = 0;
    int maxCubeMapTextureSize = 0;
    int maxRectangleTextureSize = 0;
    uint16_t glVersion = 0;
    bool textureRectangleSupported = false;
    bool imagingSupported = false;
    bool capabilitiesGathered = false;
    std::map<VisualItemIdentifier, std::unique_ptr<VisualNurbs>> nurbsObjects;
    bool textureRectExtensionDisabled = false;
    std::string extensions;
};

}  // namespace Orbel

#endif
