/*
 * Exercises VisualFile against real files: creating the private temporary folder, appending names,
 * reading, measuring, removing and finding resources. The fixture gives each test a fresh folder
 * under /tmp and points XDG_RUNTIME_DIR into it, then restores the environment and deletes the
 * folder. The usual path is to initialise a VisualFile with a base folder, append a name, which
 * creates a missing temporary file, and then read or remove it. Many tests plant something hostile
 * or odd on disk first and expect a refusal, often with a log line, while anything the planted
 * item points to stays as it was.
 */
#include "VisualFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <sstream>
#include <string>

#include "LogCapture.h"
#include "VisualString.h"

using namespace Orbel;

namespace {

// Returns an empty string when the file has no path, so comparing with "" is how the tests check
// that an object was left uninitialised.
std::string pathOf(const VisualFile& file) {
    VisualString path;
    if (!file.getFilePath(path)) return std::string();
    const char* utf8 = path.getUtf8Representation();
    return utf8 ? utf8 : "";
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

/// Reads the whole file through VisualFile::getData; nullopt when it refuses.
std::optional<std::string> contentOf(VisualFile& file) {
    void* data = nullptr;
    // Starts at a value other than 0 so that a refusal has to reset it; a getData that left the
    // size alone would fail the check below.
    unsigned long size = 12345;
    if (!file.getData(&data, size)) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        return std::nullopt;
    }
    // The buffer now belongs to the caller and has to be released with free, not delete; the owner
    // does so after the string has copied the bytes.
    std::unique_ptr<void, decltype(&std::free)> owned(data, &std::free);
    return std::string(static_cast<const char*>(data), size);
}

// The directory iterator's own descriptor is counted too. It adds the same one to every reading,
// so two counts can be compared even though neither is the exact number open elsewhere.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

/// A folder of the test's own, with XDG_RUNTIME_DIR pointing into it and no resources override.
class VisualFileTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the trailing X characters in place with the
        // name it made.
        char folderTemplate[] = "/tmp/VisualFileTest.XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        root = folderTemplate;
        runtimeFolder = root + "/runtime";
        ASSERT_EQ(mkdir(runtimeFolder.c_str(), 0700), 0);
        // Saved before the setenv below, otherwise TearDown would restore the test's own value.
        saveVariable("XDG_RUNTIME_DIR");
        saveVariable("XDG_CACHE_HOME");
        setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        VisualFile::setResourcesDirectoryOverride(nullptr);
    }

    // Undoes the environment first to last. A variable that was unset is removed again instead of
    // being set to an empty string, since code may treat the two differently.
    void TearDown() override {
        for (const auto& [name, value] : savedVariables) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        VisualFile::setResourcesDirectoryOverride(nullptr);
        std::filesystem::remove_all(root);
    }

    void saveVariable(const char* name) {
        const char* value = getenv(name);
        // The value is copied into a string because the pointer from getenv may become invalid
        // once the variable is changed.
        savedVariables.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // Where the temporary folder is expected. The fixture does not create it, so a test can plant
    // something there before VisualFile looks.
    std::string privateFolder() const { return runtimeFolder + "/quorvane"; }

    // Initialises and appends in one step, which leaves an empty file on disk if none was there.
    // It uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    VisualFile temporaryFile(const char* name) {
        VisualFile file;
        EXPECT_TRUE(file.initWithDirectoryOfTemporaryItems());
        EXPECT_TRUE(file.appendFileName(VisualString(name)));
        return file;
    }

    std::string root;
    std::string runtimeFolder;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables;
};

TEST_F(VisualFileTest, TemporaryItemsFolderIsPrivateAndCreatedOnce) {
    VisualFile folder;
    ASSERT_TRUE(folder.initWithDirectoryOfTemporaryItems());
    EXPECT_EQ(pathOf(folder), privateFolder());
    struct stat status {};
    // lstat does not follow links, so a symbolic link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(lstat(privateFolder().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());
    // A second initialisation meets the folder made above and has to accept it.
    EXPECT_TRUE(VisualFile().initWithDirectoryOfTemporaryItems());
}

TEST_F(VisualFileTest, WithoutARuntimeFolderTheCacheHomeIsUsed) {
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    // Three unusable runtime folders: unset, not absolute, and absolute but absent. Each falls
    // back to the cache home; the first round creates that folder and the later ones find it.
    for (const char* runtime : {static_cast<const char*>(nullptr), "relative/runtime", "/nonexistent/runtime"}) {
        if (runtime) setenv("XDG_RUNTIME_DIR", runtime, 1);
        else unsetenv("XDG_RUNTIME_DIR");
        VisualFile folder;
        ASSERT_TRUE(folder.initWithDirectoryOfTemporaryItems()) << (runtime ? runtime : "unset");
        EXPECT_EQ(pathOf(folder), root + "/cache/quorvane/tmp");
    }
    struct stat status {};
    ASSERT_EQ(stat((root + "/cache/quorvane/tmp").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(VisualFileTest, ANewUserWithoutACacheFolderGetsItsMissingParentsMade) {
    // A home folder that does not exist yet, and no cache home: everything down to ours is made.
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    // SetUp does not save HOME, so it has to be saved here before it is changed for TearDown to
    // restore it.
    saveVariable("HOME");
    const std::string home = root + "/home/newuser";
    setenv("HOME", home.c_str(), 1);

    VisualFile folder;
    ASSERT_TRUE(folder.initWithDirectoryOfTemporaryItems());

    EXPECT_EQ(pathOf(folder), home + "/.cache/quorvane/tmp");
    // The home folder and .cache are checked as well as the last folder, because missing parents
    // must also be closed to others, not just the folder that holds the files.
    for (const std::string& made : {home, home + "/.cache", home + "/.cache/quorvane/tmp"}) {
        struct stat status {};
        ASSERT_EQ(lstat(made.c_str(), &status), 0) << made;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
}

TEST_F(VisualFileTest, FoldersAreMadeWithTheirParentsAndWhatStandsInTheWayIsRefused) {
    const std::string deepest = root + "/a/b/c";
    ASSERT_TRUE(VisualFile::makeFolderWithParents(deepest));
    for (const std::string& made : {root + "/a", root + "/a/b", deepest}) {
        struct stat status {};
        ASSERT_EQ(lstat(made.c_str(), &status), 0) << made;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
    // The trailing slash leaves an empty last component, which must not be taken for another
    // folder to make.
    EXPECT_TRUE(VisualFile::makeFolderWithParents(deepest + "/")) << "an existing folder";

    writeFile(root + "/file", "x");
    // A plain file can block the path in two places. As the last component it exists but is no
    // folder; as a parent it makes creating anything below it fail. The log text tells the two
    // apart.
    const struct {
        std::string folder;
        const char* logged;
    } refused[] = {
        {root + "/file", " is not a folder"},
        {root + "/file/below", " cannot be created"},
    };
    for (const auto& testCase : refused) {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(VisualFile::makeFolderWithParents(testCase.folder)) << testCase.folder;
        EXPECT_TRUE(log.contains(testCase.folder + testCase.logged)) << testCase.folder;
    }
}

// One way to spoil the temporary folder before it is first used. The plant function receives the
// expected folder path and the test's root; needsRoot marks cases that ordinary users cannot set
// up.
struct PlantedFolder {
    const char* name;
    std::function<void(const std::string& at, const std::string& root)> plant;
    bool needsRoot;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const PlantedFolder& value, std::ostream* stream) { *stream << value.name; }

class RefusedTemporaryItemsFolder : public VisualFileTest, public testing::WithParamInterface<PlantedFolder> {};

TEST_P(RefusedTemporaryItemsFolder, IsRefusedWithALogLine) {
    if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "changing an owner needs root";
    // Planting comes before the initialisation, so VisualFile finds the path already taken and has
    // to judge what is there.
    GetParam().plant(privateFolder(), root);
    QuorvaneTest::LogCapture log;
    VisualFile folder;
    EXPECT_FALSE(folder.initWithDirectoryOfTemporaryItems());
    EXPECT_TRUE(log.contains("temporary items folder " + privateFolder() + " refused"));
    // A refused initialisation leaves the object without a path, so a caller that ignores the
    // result still cannot append a name and write into the planted folder.
    EXPECT_EQ(pathOf(folder), "");
    EXPECT_FALSE(folder.appendFileName(VisualString("OrbelLyrics.tmp.txt")));
}

// Each case breaks one condition on the folder: mode, being a real folder, or owner. The first
// calls chmod after mkdir because the umask filters the mode given to mkdir and could strip the
// very bits the case needs.
INSTANTIATE_TEST_SUITE_P(
    VisualFile, RefusedTemporaryItemsFolder,
    testing::Values(
        PlantedFolder{"OpenToOthers", [](const std::string& at, const std::string&) { mkdir(at.c_str(), 0700); chmod(at.c_str(), 0755); }, false},
        PlantedFolder{"SymbolicLinkToAPrivateFolder",
                      [](const std::string& at, const std::string& root) {
                          // The link's target is a private folder of the same user, so the link
                          // itself is the only reason left for a refusal.
                          mkdir((root + "/elsewhere").c_str(), 0700);
                          symlink((root + "/elsewhere").c_str(), at.c_str());
                      },
                      false},
        PlantedFolder{"AFile", [](const std::string& at, const std::string&) { writeFile(at, "x"); }, false},
        PlantedFolder{"OwnedByAnotherUser",
                      [](const std::string& at, const std::string&) {
                          mkdir(at.c_str(), 0700);
                          // Needs root, and gives the folder to a user other than the one running
                          // the test while its mode stays 0700.
                          EXPECT_EQ(chown(at.c_str(), 65534, 65534), 0);
                      },
                      true}),
    [](const testing::TestParamInfo<PlantedFolder>& info) { return std::string(info.param.name); });

TEST_F(VisualFileTest, AppendingAMissingNameCreatesAnEmptyPrivateFile) {
    VisualFile file = temporaryFile("OrbelLyrics.tmp.txt");
    const std::string expectedPath = privateFolder() + "/OrbelLyrics.tmp.txt";
    EXPECT_EQ(pathOf(file), expectedPath);
    struct stat status {};
    ASSERT_EQ(lstat(expectedPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Starts at 99 so that the 0 below must have been written by getSize.
    unsigned long size = 99;
    EXPECT_TRUE(file.getSize(size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(contentOf(file), std::string());

    // The lyrics script writes into the prepared file; appending the name again finds it.
    writeFile(expectedPath, "lyrics");
    // The second append has to open the existing file without emptying it. The clone is owned by a
    // temporary unique_ptr, which lives until the end of the full expression, so the reference
    // passed to contentOf stays valid.
    EXPECT_EQ(contentOf(*std::unique_ptr<VisualFile>(temporaryFile("OrbelLyrics.tmp.txt").clone())), "lyrics");
}

TEST_F(VisualFileTest, NamesThatLeaveTheFolderAreRefused) {
    VisualFile folder;
    ASSERT_TRUE(folder.initWithDirectoryOfTemporaryItems());
    // The last name holds a null character, so its length is given explicitly; built from the
    // literal alone it would end after the first letter and be an acceptable name.
    const std::u16string names[] = {u"", u".", u"..", u"a/b", u"../escape", u"/etc/passwd", std::u16string(u"a\0b", 3)};
    for (const std::u16string& name : names) {
        VisualString fileName;
        fileName.initWithUTF16Buffer(reinterpret_cast<const uint16_t*>(name.data()), name.size());
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(folder.appendFileName(fileName));
        EXPECT_TRUE(log.contains("refused")) << "name of " << name.size() << " units";
        // A refused name leaves the path as it was, which also lets the next round start from the
        // same folder object.
        EXPECT_EQ(pathOf(folder), privateFolder());
    }
    EXPECT_TRUE(std::filesystem::is_empty(privateFolder()));
    // From runtime/quorvane, the name ../escape would land at runtime/escape, outside the folder
    // checked above.
    EXPECT_FALSE(std::filesystem::exists(runtimeFolder + "/escape"));
}

// Something placed where the temporary file would go. The target is a path outside the private
// folder that a case may create, link to or ignore.
struct PlantedItem {
    const char* name;
    std::function<void(const std::string& at, const std::string& target)> plant;
};

void PrintTo(const PlantedItem& value, std::ostream* stream) { *stream << value.name; }

class ItemPlantedAtTheTemporaryFileName : public VisualFileTest, public testing::WithParamInterface<PlantedItem> {};

TEST_P(ItemPlantedAtTheTemporaryFileName, IsRefusedAndItsTargetUntouched) {
    VisualFile folder;
    ASSERT_TRUE(folder.initWithDirectoryOfTemporaryItems());
    const std::string at = privateFolder() + "/OrbelLyrics.tmp.txt";
    const std::string target = root + "/target";
    GetParam().plant(at, target);
    // Taken after planting. For the dangling link it is false, so an append that created a file
    // through the link would show up as a target that now exists.
    const bool targetExisted = std::filesystem::exists(target);

    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(folder.appendFileName(VisualString("OrbelLyrics.tmp.txt")));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(std::filesystem::exists(target), targetExisted);
    if (targetExisted) {
        EXPECT_EQ(readFile(target), "secret");
    }
}

// The two links cover a target that could be overwritten and one that could be created. Opening a
// pipe in blocking mode waits for the other end, so that case also shows that the append returns.
INSTANTIATE_TEST_SUITE_P(
    VisualFile, ItemPlantedAtTheTemporaryFileName,
    testing::Values(PlantedItem{"LinkToAFile",
                                [](const std::string& at, const std::string& target) {
                                    writeFile(target, "secret");
                                    symlink(target.c_str(), at.c_str());
                                }},
                    PlantedItem{"DanglingLink",
                                [](const std::string& at, const std::string& target) { symlink(target.c_str(), at.c_str()); }},
                    PlantedItem{"Pipe", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0600); }}),
    [](const testing::TestParamInfo<PlantedItem>& info) { return std::string(info.param.name); });

TEST_F(VisualFileTest, ALinkSwappedInAfterTheNameWasAppendedIsNeitherReadNorFollowedOnRemoval) {
    VisualFile file = temporaryFile("OrbelLyrics.tmp.txt");
    const std::string at = privateFolder() + "/OrbelLyrics.tmp.txt";
    const std::string target = root + "/target";
    writeFile(target, "secret");
    // The name was appended while it was a regular file. Replacing it now shows that reading and
    // measuring check the item again at the time of use and do not rely on the earlier result.
    ASSERT_EQ(unlink(at.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);

    QuorvaneTest::LogCapture log;
    EXPECT_EQ(contentOf(file), std::nullopt);
    EXPECT_TRUE(log.contains("is a symbolic link"));
    unsigned long size = 1;
    EXPECT_FALSE(file.getSize(size));
    EXPECT_EQ(size, 0u);
    // Removal acts on the link itself, so it succeeds although reading was refused, and the target
    // keeps its content.
    EXPECT_TRUE(file.remove());
    // symlink_status looks at the link and not through it. A check that followed the link would
    // report the target, which says nothing about whether the link is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at)));
    EXPECT_EQ(readFile(target), "secret");
}

TEST_F(VisualFileTest, ReadsWholeFilesAtEveryBlockBoundary) {
    VisualFile folder;
    ASSERT_TRUE(folder.initWithDirectoryOfTemporaryItems());
    // Sizes lie on and one byte to each side of 512 and 4096, where a block loop would lose or
    // repeat a byte, along with an empty file and one of many blocks.
    for (std::size_t size : {0u, 1u, 511u, 512u, 513u, 4095u, 4096u, 4097u, 8192u, 100000u}) {
        std::string content(size, '\0');
        // Bytes step by 7 modulo 256, so they repeat only after 256 positions and a smaller shift
        // shows. For size 513 the content starts 1, 8, 15.
        for (std::size_t index = 0; index < size; ++index) content[index] = static_cast<char>(index * 7 + size);
        const std::string name = "file" + std::to_string(size);
        writeFile(privateFolder() + "/" + name, content);
        // Appending changes the object's own path, so every round works on a copy and the folder
        // stays usable for the next size.
        VisualFile file(folder);
        ASSERT_TRUE(file.appendFileName(VisualString(name.c_str())));
        unsigned long reportedSize = 0;
        EXPECT_TRUE(file.getSize(reportedSize));
        EXPECT_EQ(reportedSize, size);
        EXPECT_EQ(contentOf(file), content) << size << " bytes";
    }
}

TEST_F(VisualFileTest, AFileLargerThanItsReportedSizeIsReadWithoutOverrun) {
    // Files under /proc report size 0 and deliver far more than the one block sized for that,
    // the same as a file that grows while it is read.
    VisualFile::setResourcesDirectoryOverride("/proc/self");
    VisualFile file;
    ASSERT_TRUE(file.initWithResourcesDirectory());
    ASSERT_TRUE(file.appendFileName(VisualString("status")));
    unsigned long reportedSize = 1;
    ASSERT_TRUE(file.getSize(reportedSize));
    EXPECT_EQ(reportedSize, 0u);
    std::optional<std::string> content = contentOf(file);
    ASSERT_TRUE(content.has_value());
    // More than 512 bytes means that reading went on past the first block and did not stop at the
    // reported size.
    EXPECT_GT(content->size(), 512u);
    // rfind with position 0 matches at the start alone, so this checks the beginning of the file;
    // the next check looks for a later line.
    EXPECT_EQ(content->rfind("Name:", 0), 0u);
    EXPECT_NE(content->find("\nVmPeak:"), std::string::npos);
}

TEST_F(VisualFileTest, AFileAboveTheReadLimitIsRefused) {
    VisualFile file = temporaryFile("huge");
    // truncate extends the file to one byte over the limit without writing data, so the test needs
    // no matching disk space.
    ASSERT_EQ(truncate((privateFolder() + "/huge").c_str(), VisualFile::kMaximumReadSize + 1), 0);
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(contentOf(file), std::nullopt);
    EXPECT_TRUE(log.contains("refused"));
}

TEST_F(VisualFileTest, EveryPathClosesWhatItOpened) {
    // Counted before any VisualFile exists; the block below then runs successful and refused
    // calls, and the count afterwards must be equal.
    const std::size_t before = openDescriptorCount();
    {
        VisualFile file = temporaryFile("closed");
        writeFile(privateFolder() + "/closed", std::string(5000, 'x'));
        EXPECT_TRUE(contentOf(file).has_value());
        VisualFile folder;
        ASSERT_TRUE(folder.initWithDirectoryOfTemporaryItems());
        EXPECT_FALSE(contentOf(folder).has_value());  // a folder is opened, then refused
        symlink("/etc/hostname", (privateFolder() + "/link").c_str());
        EXPECT_FALSE(VisualFile(folder).appendFileName(VisualString("link")));
        writeFile(privateFolder() + "/swapped", "x");
        VisualFile swapped(folder);
        ASSERT_TRUE(swapped.appendFileName(VisualString("swapped")));
        // Swapped after the append, so the refusal comes from getData and covers a different path
        // than the link refused by appendFileName above.
        unlink((privateFolder() + "/swapped").c_str());
        symlink("/etc/hostname", (privateFolder() + "/swapped").c_str());
        EXPECT_FALSE(contentOf(swapped).has_value());
        // Comes last because the folder is refused from here on, which would spoil the steps
        // above.
        chmod(privateFolder().c_str(), 0750);
        EXPECT_FALSE(VisualFile().initWithDirectoryOfTemporaryItems());
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(VisualFileTest, RemoveDeletesTheFileAndACopyKeepsIdentityAndPath) {
    VisualFile file = temporaryFile("OrbelLyrics.tmp.txt");
    file.setIdentifier(VisualItemIdentifier("fileWithLyrics"));
    // clone returns a new object that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<VisualFile> copy(file.clone());
    EXPECT_EQ(copy->getIdentifier(), VisualItemIdentifier("fileWithLyrics"));
    EXPECT_EQ(pathOf(*copy), pathOf(file));

    EXPECT_TRUE(copy->remove());
    EXPECT_FALSE(std::filesystem::exists(privateFolder() + "/OrbelLyrics.tmp.txt"));
    QuorvaneTest::LogCapture log;
    // The original still holds the path, but the copy has already deleted the file, so a second
    // removal fails and is logged.
    EXPECT_FALSE(file.remove());
    EXPECT_TRUE(log.contains("Err: remove"));
    EXPECT_EQ(contentOf(file), std::nullopt);
}

TEST_F(VisualFileTest, ResourcesAreFoundBesideThePlugInOrWhereTheOverrideSays) {
    std::string found;
    ASSERT_TRUE(VisualFile::findResourcesDirectoryOfPlugIn(found));
    // Linked into this program, the code's own location is the test program.
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(found, (program.parent_path() / "Resources").string());

    const std::string resources = root + "/Resources";
    std::filesystem::create_directory(resources);
    writeFile(root + "/shared-font.otf", "font");
    // A packager may link a bundled file to a shared copy: in the resources folder links are followed.
    std::filesystem::create_symlink(root + "/shared-font.otf", resources + "/VELMONT_.otf");
    // The override is given with a trailing slash, and the path reported below has none, so names
    // can be appended with a single separator.
    VisualFile::setResourcesDirectoryOverride((resources + "/").c_str());
    VisualFile font;
    ASSERT_TRUE(font.initWithResourcesDirectory());
    EXPECT_EQ(pathOf(font), resources);
    ASSERT_TRUE(font.appendFileName(VisualString("VELMONT_.otf")));
    EXPECT_EQ(contentOf(font), "font");

    // An override that names a missing folder is an error; the lookup does not fall back to the
    // folder beside the program found above.
    VisualFile::setResourcesDirectoryOverride((root + "/missing").c_str());
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(VisualFile().initWithResourcesDirectory());
    EXPECT_TRUE(log.contains("resources folder"));
}

TEST_F(VisualFileTest, AnUninitialisedFileDoesNothing) {
    VisualFile file;
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(file.appendFileName(VisualString("x")));
    EXPECT_EQ(contentOf(file), std::nullopt);
    EXPECT_FALSE(file.remove());
    // Filled beforehand to show that a failed getFilePath leaves the caller's string alone.
    VisualString untouched("kept");
    EXPECT_FALSE(file.getFilePath(untouched));
    EXPECT_TRUE(untouched == VisualString("kept"));
}

}  // namespace
