#include "VisualDiagnosticFont.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "FixedFont8x13.h"
#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

/// Shared while text is drawn through GLUT, exclusive while GLUT is started or shut down, so
/// that no frame on any thread draws with a GLUT that is going away.
std::shared_mutex glutGate;
int glutUsers = 0;               // guarded by glutGate
bool glutInitialisedByUs = false;  // guarded by glutGate
bool glutInUse = false;          // guarded by glutGate

void initialiseGlut(const char* displayName) {
    // glutInit wants a writable argument vector; it removes what it consumed.
    std::string program = "quorvane";
    std::string option = "-display";
    std::string display = displayName ? displayName : "";
    std::vector<char*> arguments = {&program[0]};
    if (displayName) {
        arguments.push_back(&option[0]);
        arguments.push_back(&display[0]);
    }
    arguments.push_back(nullptr);
    int argumentCount = static_cast<int>(arguments.size()) - 1;
    glutInit(&argumentCount, arguments.data());
}

/// Sets the unpack state glBitmap reads our rows with, and puts back the caller's afterwards.
class BitmapUnpackState {
public:
    BitmapUnpackState() {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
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
    std::shared_lock<std::shared_mutex> gate(glutGate);
    if (!glutInUse) {
        drawStringFromGlyphTable(text);
        return;
    }
    for (const char* character = text; *character; ++character) {
        glutBitmapCharacter(GLUT_BITMAP_8_BY_13, static_cast<unsigned char>(*character));
    }
}

void VisualDiagnosticFont::drawStringFromGlyphTable(const char* text) {
    if (!text) {
        return;
    }
    BitmapUnpackState unpackState;
    const GLfloat advance = static_cast<GLfloat>(kFixedFont8x13Width);
    for (const char* character = text; *character; ++character) {
        if (*character < kFixedFont8x13FirstCharacter || *character > kFixedFont8x13LastCharacter) {
            glBitmap(0, 0, 0.0f, 0.0f, advance, 0.0f, nullptr);
            continue;
        }
        const uint8_t* rows = kFixedFont8x13Glyphs[*character - kFixedFont8x13FirstCharacter];
        glBitmap(kFixedFont8x13Width, kFixedFont8x13Height, 0.0f, static_cast<GLfloat>(kFixedFont8x13Descent),
                 advance, 0.0f, rows);
    }
}

void VisualDiagnosticFont::beginUsingGlut(const char* displayName) {
    std::unique_lock<std::shared_mutex> gate(glutGate);
    // A second glutInit ends the process; the host may have initialised GLUT itself. Asking for
    // the init state is the one query GLUT answers before it is initialised.
    if (glutGet(GLUT_INIT_STATE) == 0) {
        initialiseGlut(displayName);
        glutInitialisedByUs = true;
    }
    ++glutUsers;
    glutInUse = true;
}

void VisualDiagnosticFont::endUsingGlut(bool displayIsAlive) {
    std::unique_lock<std::shared_mutex> gate(glutGate);
    if (glutUsers == 0) {
        return;
    }
    if (--glutUsers > 0) {
        return;
    }
    glutInUse = false;
    if (!glutInitialisedByUs) {
        return;
    }
    if (displayIsAlive) {
        glutExit();
        glutInitialisedByUs = false;
    } else {
        writeLog("Warn: the X server went away; GLUT stays initialised and is no longer used");
    }
}

bool VisualDiagnosticFont::isUsingGlut() {
    std::shared_lock<std::shared_mutex> gate(glutGate);
    return glutInUse;
}

}  // namespace Orbel
