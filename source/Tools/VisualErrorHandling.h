#ifndef VisualErrorHandling_h
#define VisualErrorHandling_h

#include <cstddef>

namespace Orbel {

/// Writes the text and a line end to standard output, one whole line per call.
void writeLog(const char* text);

/// Writes the wide text and a line end to standard output.
void writeLogW(const wchar_t* text);

/// Formats printf-style into a 512-byte buffer (longer texts are cut) and writes it with writeLog.
void writeLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Size of the buffers log texts are formatted into.
constexpr std::size_t kLogLineBufferSize = 512;

}  // namespace Orbel

/// Logs "<prefix><message> in file: <file> (line: <n>) [<function>])", the common error line form.
#define QUORVANE_LOG_AT(messageFormat, ...)                                                        \
    ::Orbel::writeLogFormat(messageFormat " in file: %s (line: %d) [%s])", ##__VA_ARGS__,          \
                            __FILE__, __LINE__, __func__)

#endif
