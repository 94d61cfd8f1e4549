#ifndef VisualFile_h
#define VisualFile_h

#include <string>

#include "VisualObject.h"

namespace Orbel {

class VisualString;

/// One item of the file system, a folder or a file, designated by its path. It starts at one of
/// two well-known folders, steps down to a named item (creating an empty file when there is
/// none), reads a whole file into memory, deletes it and gives its path.
///
/// The temporary items folder is private to the user: "$XDG_RUNTIME_DIR/quorvane" when that
/// variable names an absolute folder, else "<cache home>/quorvane/tmp" ($XDG_CACHE_HOME or
/// ~/.cache). It is created with mode 0700 and refused, with a log line, unless it is a real
/// folder (no symbolic link) owned by the user with no access for group or others. Items in it
/// are never reached through a symbolic link, and a missing item is created exclusively, so a
/// link planted at a file's name cannot redirect a write or a read.
///
/// The resources folder is "Resources" beside the plug-in's shared object, found with dladdr, so
/// the bundle can be moved or installed as a whole. Where the core is linked into a program
/// instead (the tests), setResourcesDirectoryOverride() names the folder to use.
class VisualFile : public VisualObject {
public:
    VisualFile();
    VisualFile(const VisualFile& other);
    VisualFile& operator=(const VisualFile& other);
    ~VisualFile() override;

    VisualFile* clone() const override;

    /// Designates the user's private temporary items folder, created if missing.
    bool initWithDirectoryOfTemporaryItems();
    /// Designates the plug-in bundle's resources folder.
    bool initWithResourcesDirectory();

    /// Turns the folder into its item of that name; creates an empty file (mode 0600) when there
    /// is none. Refuses a name that is empty, ".", "..", or holds a slash or a NUL character.
    /// Answers whether the item exists afterwards.
    bool appendFileName(const VisualString& fileName);
    /// Sets the string to the item's full path; leaves it unchanged (false) when there is none.
    bool getFilePath(VisualString& filePath) const;
    /// The size in bytes of a regular file; 0 and false otherwise.
    bool getSize(unsigned long& size) const;
    /// Reads the whole regular file into a new buffer released with free(); the buffer is not
    /// NUL-terminated and size is the byte count. Bytes appended while the file is read are
    /// taken too (the buffer grows), up to kMaximumReadSize.
    bool getData(void** data, unsigned long& size);
    /// Deletes the item (a file, or an empty folder); a symbolic link is removed, not followed.
    bool remove();

    /// Names the resources folder to use instead of the one found beside the plug-in; null or
    /// an empty text goes back to finding it.
    static void setResourcesDirectoryOverride(const char* path);
    /// The user's home folder: $HOME when it is an absolute path, else the password database's
    /// entry of the effective user; empty when neither knows one.
    static std::string getHomeFolderPath();
    /// The plug-in's folder in the user's cache: "$XDG_CACHE_HOME/quorvane" when the variable
    /// names an absolute folder, else "<home>/.cache/quorvane"; empty without a home folder.
    /// It is not made here.
    static std::string getCacheFolderPath();
    /// Makes the folder and every missing folder above it with mode 0700, as the XDG rules ask
    /// of the folders they name (a new user may have no cache or configuration folder yet, nor
    /// even the home folder); true when it is a folder afterwards, else false with a log line.
    static bool makeFolderWithParents(const std::string& folderPath);
    /// The path without the slashes at its end ("/" stays "/").
    static std::string withoutTrailingSlashes(std::string path);
    /// The "Resources" folder beside the shared object (or program) that holds this code, as
    /// found with dladdr; false when the location cannot be had.
    static bool findResourcesDirectoryOfPlugIn(std::string& path);

    /// Largest file getData reads; larger ones are refused.
    static constexpr unsigned long kMaximumReadSize = 64ul * 1024 * 1024;

private:
    void reset();
    bool designateFolder(const std::string& folderPath, bool refusesSymbolicLinks);
    bool designateExistingItem(const std::string& itemPath);

    std::string path;
    // Set for the private temporary items folder and what is appended to it.
    bool symbolicLinksRefused = true;
};

}  // namespace Orbel

#endif
