/*
 * Draws diagnostic text one byte at a time with glBitmap, taking glyph rows from a fixed table. A
 * scoped object sets the unpack state before the loop and restores the caller's on return, so only
 * the raster position carries over from one character to the next.
 */
#include "VisualDiagnosticFont.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "FixedFont8x13.h"

namespace Orbel {

namespace {

/// Sets the unpack state glBitmap reads our rows with, and puts back the caller's afterwards.
class BitmapUnpackState {
public:
    BitmapUnpackState() {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        // While an unpack buffer is bound, glBitmap takes its pointer as an offset into that
        // buffer, not as an address in our table.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // A row of 8 pixels is one byte; the default alignment of 4 would read only every fourth
        // byte as a row.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~BitmapUnpackState() {
        glPopClientAttrib();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    }
    BitmapUnpackState(const BitmapUnpackState&) = delete;
    BitmapUnpackState& operator=(const BitmapUnpackState&) = delete;

private:
    GLint unpackBuffer = 0;
};

}  // namespace

static_assert(VisualDiagnosticFont::kGlyphWidth == kFixedFont8x13Width, "the table is the 8 x 13 font");
static_assert(VisualDiagnosticFont::kGlyphHeight == kFixedFont8x13Height, "the table is the 8 x 13 font");

void VisualDiagnosticFont::drawString(const char* text) {
    if (!text) {
        return;
    }
    BitmapUnpackState unpackState;
    const GLfloat advance = static_cast<GLfloat>(kFixedFont8x13Width);
    for (const char* character = text; *character; ++character) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test.
        if (*character < kFixedFont8x13FirstCharacter || *character > kFixedFont8x13LastCharacter) {
            // An empty bitmap draws nothing but still moves the raster position, so columns stay
            // aligned.
            glBitmap(0, 0, 0.0f, 0.0f, advance, 0.0f, nullptr);
            continue;
        }
        const uint8_t* rows = kFixedFont8x13Glyphs[*character - kFixedFont8x13FirstCharacter];
        glBitmap(kFixedFont8x13Width, kFixedFont8x13Height, 0.0f, static_cast<GLfloat>(kFixedFont8x13Descent),
                 advance, 0.0f, rows);
    }
}

}  // namespace Orbel
