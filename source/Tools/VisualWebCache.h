#ifndef VisualWebCache_h
#define VisualWebCache_h

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orbel {

/// Answers of a web service kept in the user's cache folder, so that a question is asked once:
/// "<cache folder>/<kind>/" (VisualFile::getCacheFolderPath), one file per question, named by a
/// hash of the question and holding the question itself, so that another question of the same
/// hash finds nothing. An answer stays; the note that the service had none is trusted for
/// kNoAnswerLifetimeInSeconds, then the question counts as never asked.
///
/// Files are written whole (a temporary file renamed into place, mode 0600, folders 0700) and
/// read without following a symbolic link and within a size cap, so a damaged or planted file is
/// only a question asked again. Any thread; two writers of one question leave one whole file.
class VisualWebCache {
public:
    enum Lookup : int32_t {
        kNotCached = 0,  ///< never asked, asked too long ago, or the file is unusable
        kAnswered = 1,   ///< the answer is in the text given
        kNoAnswer = 2    ///< the service said it has none, less than a week ago
    };

    /// A week: a track the service did not know may have been added since.
    static constexpr int64_t kNoAnswerLifetimeInSeconds = 7 * 24 * 60 * 60;

    /// kind: the folder of one kind of answer, a plain name ("lyrics").
    explicit VisualWebCache(const char* kind);

    /// What is kept for the question (one line of text). An answer of more than maximumBytes
    /// counts as not cached.
    Lookup find(const std::string& question, std::size_t maximumBytes, std::string& answer) const;
    /// Keeps the answer; false (logged) when it cannot be written.
    bool storeAnswer(const std::string& question, const std::string& answer) const;
    /// Keeps the note that the service has no answer to the question.
    bool storeNoAnswer(const std::string& question) const;

    /// The file kept for the question; empty when the user has no cache folder.
    std::string entryPath(const std::string& question) const;

private:
    bool store(const std::string& question, bool answered, const std::string& answer) const;

    std::string folder;
};

}  // namespace Orbel

#endif
