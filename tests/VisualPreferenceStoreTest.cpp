/*
 * Checks the text file behind the preferences: how its lines are parsed, how values are written
 * back and where its folder lies. Most tests put a file into a temporary folder of their own, open
 * a store on that folder and look at lookup results, file text or log lines. Lines that cannot be
 * read count as missing values, and a write merges new settings into what the file already holds.
 * The folder tests touch no files and only vary environment variables.
 */
#include "VisualPreferenceStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"

using Orbel::VisualPreferenceFileFormat;
using Orbel::VisualPreferenceStore;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

using StoredValue = VisualPreferenceStore::StoredValue;

class VisualPreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into the string it is given, so the pattern has to be a
        // modifiable variable.
        std::string pattern = (fs::temp_directory_path() / "quorvane-store-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed removal cannot fail a test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string filePath() const { return folder + "/" + VisualPreferenceStore::kFileName; }

    void writeFile(const std::string& text) const {
        // The text goes to a neighbouring file that is then renamed over the real one, so a store
        // sees either the old file or the complete new one.
        const std::string temporary = filePath() + ".edit";
        // The stream is a temporary, flushed and closed at the end of this statement and so before
        // the rename.
        std::ofstream(temporary, std::ios::binary) << text;
        fs::rename(temporary, filePath());
    }

    std::string readFile() const {
        std::ifstream file(filePath(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string folder;
};

// One line of the file, the type asked for and the expected answer. A known type that differs from
// the one asked for gives kValueOfOtherType, as with int 32 read as a string. An unknown type such
// as double, or a value that does not parse in full, gives kValueMissing.
struct HandEditCase {
    const char* line;
    VisualPreferenceFileFormat::ValueType type;
    VisualPreferenceStore::LookupResult result;
    // Compared only when the result is kValueFound; the other cases leave it empty.
    StoredValue value;
};

// Every line sets key "k"; each case is read from a file of its own.
const HandEditCase kHandEdits[] = {
    {"k = int 32", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueFound, int32_t{32}},
    {"  k=int   -2147483648  ", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueFound,
     int32_t{-2147483648}},
    {"k = int +7\r", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueFound, int32_t{7}},
    {"k = int 2147483648", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueMissing, {}},
    {"k = int 12px", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueMissing, {}},
    {"k = int 0x10", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueMissing, {}},
    {"k = float 0.047058824", VisualPreferenceFileFormat::kStoredFloat, VisualPreferenceStore::kValueFound,
     0.047058824f},
    {"k = float 1e3", VisualPreferenceFileFormat::kStoredFloat, VisualPreferenceStore::kValueFound, 1000.0f},
    {"k = float 0,5", VisualPreferenceFileFormat::kStoredFloat, VisualPreferenceStore::kValueMissing, {}},
    {"k = float inf", VisualPreferenceFileFormat::kStoredFloat, VisualPreferenceStore::kValueMissing, {}},
    {"k = float 1e99", VisualPreferenceFileFormat::kStoredFloat, VisualPreferenceStore::kValueMissing, {}},
    {"k = bool false", VisualPreferenceFileFormat::kStoredBool, VisualPreferenceStore::kValueFound, false},
    {"k = bool yes", VisualPreferenceFileFormat::kStoredBool, VisualPreferenceStore::kValueMissing, {}},
    {"k = string \"Velmont\"", VisualPreferenceFileFormat::kStoredString, VisualPreferenceStore::kValueFound,
     "Velmont"s},
    {"k = string \"a\\\"b\\\\c\\n\\x7F\\xFF\"", VisualPreferenceFileFormat::kStoredString,
     VisualPreferenceStore::kValueFound, "a\"b\\c\n\x7F\xFF"s},
    {"k = string \"Lucida Grande\" trailing", VisualPreferenceFileFormat::kStoredString,
     VisualPreferenceStore::kValueMissing, {}},
    {"k = string \"unterminated", VisualPreferenceFileFormat::kStoredString, VisualPreferenceStore::kValueMissing, {}},
    {"k = string \"nul\\x00\"", VisualPreferenceFileFormat::kStoredString, VisualPreferenceStore::kValueMissing, {}},
    {"k = string \"bad\\q\"", VisualPreferenceFileFormat::kStoredString, VisualPreferenceStore::kValueMissing, {}},
    {"k = string \"latin1 \xE9\"", VisualPreferenceFileFormat::kStoredString, VisualPreferenceStore::kValueMissing, {}},
    {"k = int 32", VisualPreferenceFileFormat::kStoredString, VisualPreferenceStore::kValueOfOtherType, {}},
    {"k = string \"32\"", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueOfOtherType, {}},
    {"k = double 1.5", VisualPreferenceFileFormat::kStoredFloat, VisualPreferenceStore::kValueMissing, {}},
    {"k 32", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueMissing, {}},
    {"# k = int 32", VisualPreferenceFileFormat::kStoredInt, VisualPreferenceStore::kValueMissing, {}},
};

TEST_F(VisualPreferenceStoreTest, HandEditedLinesAreReadOrSkipped) {
    for (const auto& edit : kHandEdits) {
        SCOPED_TRACE(edit.line);
        writeFile(std::string(edit.line) + "\n");
        // A new store for each case, so that no value read from the previous file can answer for
        // this one.
        VisualPreferenceStore store(folder);
        StoredValue value;
        // Numbers must fit their type: int 2147483648 is one above the 32-bit maximum and float
        // 1e99 overflows, so both count as missing. A raw 0xE9 byte in a string is refused as
        // invalid UTF-8, while the same kind of byte written as an escape, such as \xFF, is
        // accepted.
        ASSERT_EQ(store.copyValue("k", edit.type, value), edit.result);
        if (edit.result == VisualPreferenceStore::kValueFound) {
            EXPECT_EQ(value, edit.value);
        }
    }
}

TEST_F(VisualPreferenceStoreTest, StringLimitIs255Bytes) {
    // The limit applies to the decoded value. The second string is 254 letters plus two escapes of
    // one byte each, 256 bytes in all and so one too many.
    writeFile("fits = string \"" + std::string(255, 'a') + "\"\n" + "over = string \"" + std::string(254, 'a') +
              "\\xFF\\x01\"\n");
    VisualPreferenceStore store(folder);
    StoredValue value;
    EXPECT_EQ(store.copyValue("fits", VisualPreferenceFileFormat::kStoredString, value),
              VisualPreferenceStore::kValueFound);
    EXPECT_EQ(store.copyValue("over", VisualPreferenceFileFormat::kStoredString, value),
              VisualPreferenceStore::kValueMissing);
}

TEST_F(VisualPreferenceStoreTest, WrittenValuesReadBackExactlyInAFreshStore) {
    // The values are picked to be hard to write as text: characters that need escapes, a lone 0xE9
    // byte beside valid UTF-8, an empty string, a fraction that needs nine digits to survive, and
    // a float below the smallest normal one.
    const std::vector<VisualPreferenceStore::Setting> settings = {
        {"text", "quote\" backslash\\ tab\t newline\n cr\r del\x7F utf8 \xC3\xA9\xE2\x82\xAC latin1 \xE9 end"s},
        {"empty", ""s},
        {"number", int32_t{-123456}},
        {"third", 1.0f / 3.0f},
        {"tiny", 1e-38f},
        {"flag", true},
    };
    // The writing store is a temporary and is gone before the next one opens, so the values can
    // only come from the file.
    ASSERT_TRUE(VisualPreferenceStore(folder).writeValues(settings));
    VisualPreferenceStore reread(folder);
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.key);
        StoredValue value;
        ASSERT_EQ(reread.copyValue(setting.key, VisualPreferenceFileFormat::typeOf(setting.value), value),
                  VisualPreferenceStore::kValueFound);
        // Floats are compared exactly, without a tolerance, because the text must give back the
        // same bits.
        EXPECT_EQ(value, setting.value);
    }
    const std::string text = readFile();
    EXPECT_NE(text.find("number = int -123456\n"), std::string::npos) << text;
    EXPECT_NE(text.find("flag = bool true\n"), std::string::npos) << text;
    // The lone byte 0xE9 is written as the four characters \xE9, since the raw byte would not be
    // UTF-8.
    EXPECT_NE(text.find("\\xE9 end\"\n"), std::string::npos) << "the file must stay valid UTF-8";
}

TEST_F(VisualPreferenceStoreTest, WriteKeepsTheOtherSettingsOfTheFile) {
    writeFile("# my notes\nfromNewerVersion = string \"keep me\"\nchanged = int 1\nwrongType = string \"x\"\n");
    VisualPreferenceStore store(folder);
    // One key exists already and one is new. The order checks below expect the changed line to
    // keep its place and the new one to follow the existing lines.
    ASSERT_TRUE(store.writeValues({{"changed", int32_t{2}}, {"added", false}}));
    const std::string text = readFile();
    const auto newer = text.find("fromNewerVersion = string \"keep me\"\n");
    const auto changed = text.find("changed = int 2\n");
    const auto wrongType = text.find("wrongType = string \"x\"\n");
    const auto added = text.find("added = bool false\n");
    ASSERT_NE(newer, std::string::npos) << text;
    ASSERT_NE(changed, std::string::npos) << text;
    ASSERT_NE(wrongType, std::string::npos) << text;
    ASSERT_NE(added, std::string::npos) << text;
    EXPECT_LT(newer, changed);
    EXPECT_LT(wrongType, added);
    // Every line of this file can be read, so nothing would be lost and no copy is made.
    EXPECT_FALSE(fs::exists(filePath() + VisualPreferenceStore::kUnreadableCopySuffix));
}

TEST_F(VisualPreferenceStoreTest, AFileWithUnreadableLinesIsKeptAsACopyWhenReplaced) {
    // The first value ends in the letter O instead of a zero, so the line does not parse as an
    // int.
    const std::string original = "typo = int 3O\ngood = int 1\n";
    writeFile(original);
    VisualPreferenceStore store(folder);
    ASSERT_TRUE(store.writeValues({{"good", int32_t{2}}}));
    std::ifstream copy(filePath() + VisualPreferenceStore::kUnreadableCopySuffix, std::ios::binary);
    std::ostringstream copied;
    copied << copy.rdbuf();
    // The copy must match byte for byte, because the rewritten file no longer contains the
    // unreadable line.
    EXPECT_EQ(copied.str(), original);
    EXPECT_EQ(readFile().find("typo"), std::string::npos);
}

TEST_F(VisualPreferenceStoreTest, HugeGarbageFileIsReadOnlyUpToTheCap) {
    std::string text = "first = int 7\n";
    // Three times the cap, so the line after the garbage lies far beyond what is read, while the
    // first line lies at the very start.
    std::string garbage(3 * VisualPreferenceStore::kMaxFileSize, '\0');
    // The bytes come from a fixed formula, which makes the garbage the same on each run and a
    // failure repeatable.
    for (std::size_t index = 0; index < garbage.size(); ++index)
        garbage[index] = static_cast<char>((index * 2654435761u) >> 13);
    text += garbage + "\nlast = int 9\n";
    writeFile(text);

    QuorvaneTest::LogCapture log;
    VisualPreferenceStore store(folder);
    StoredValue value;
    EXPECT_EQ(store.copyValue("first", VisualPreferenceFileFormat::kStoredInt, value),
              VisualPreferenceStore::kValueFound);
    EXPECT_EQ(store.copyValue("last", VisualPreferenceFileFormat::kStoredInt, value),
              VisualPreferenceStore::kValueMissing);
    const auto lines = log.lines();
    // The garbage may contain a great many bad lines, so individual reports stop at a maximum. The
    // 2 leaves room for lines about the file as a whole, such as the one on its size.
    EXPECT_LE(lines.size(), VisualPreferenceFileFormat::kMaxReportedLines + 2) << "unreadable lines are summed up";
    EXPECT_TRUE(log.contains("is larger than 1048576 bytes"));
}

TEST_F(VisualPreferenceStoreTest, AFifoInPlaceOfTheFileNeitherHangsNorIsReplaced) {
    // An ordinary blocking open of a FIFO for reading waits until a writer appears. A store that
    // opened it that way would hang here.
    ASSERT_EQ(mkfifo(filePath().c_str(), 0600), 0);
    QuorvaneTest::LogCapture log;
    VisualPreferenceStore store(folder);
    StoredValue value;
    EXPECT_EQ(store.copyValue("k", VisualPreferenceFileFormat::kStoredInt, value),
              VisualPreferenceStore::kValueMissing);
    EXPECT_FALSE(store.writeValues({{"k", int32_t{1}}}));
    EXPECT_TRUE(log.contains("is not a regular file"));
    struct stat status;
    // lstat examines the path itself without following a link, which shows that the refused write
    // left the FIFO in place.
    ASSERT_EQ(lstat(filePath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(VisualPreferenceStoreTest, AValueOfAnotherTypeIsLoggedOncePerVersionOfTheFile) {
    writeFile("k = string \"32\"\n");
    VisualPreferenceStore store(folder);
    StoredValue value;
    QuorvaneTest::LogCapture log;
    // Three reads of the same file may log the mismatch only once.
    for (int read = 0; read < 3; ++read) store.copyValue("k", VisualPreferenceFileFormat::kStoredInt, value);
    // The new text has the same length as the old one, so the file size alone would not reveal the
    // change.
    writeFile("k = string \"33\"\n");
    store.copyValue("k", VisualPreferenceFileFormat::kStoredInt, value);
    int mismatchLines = 0;
    // The comparison yields 0 or 1, so this counts the matching lines. Two are expected, one for
    // each version of the file.
    for (const auto& line : log.lines()) mismatchLines += line.find("has type string, not int") != std::string::npos;
    EXPECT_EQ(mismatchLines, 2);
}

TEST_F(VisualPreferenceStoreTest, UnwritableValuesAreRefusedBeforeTheFileIsTouched) {
    VisualPreferenceStore store(folder);
    // Three separate reasons to refuse: a float that is not a number, a string one byte over the
    // limit of 255, and a key with a space in it.
    EXPECT_FALSE(store.writeValues({{"k", std::numeric_limits<float>::quiet_NaN()}}));
    EXPECT_FALSE(store.writeValues({{"k", std::string(256, 'a')}}));
    EXPECT_FALSE(store.writeValues({{"bad key", int32_t{1}}}));
    // The folder started out empty, so a missing file shows that the values were checked before
    // anything was written.
    EXPECT_FALSE(fs::exists(filePath()));
}

// A null pointer stands for a variable that is not set, which differs from one set to an empty
// string. The last case needs that difference.
struct FolderCase {
    const char* name;
    const char* configDir;
    const char* xdgConfigHome;
    const char* home;
    const char* expected;
};

// The configuration directory is used as it is, only without its trailing slash. The other two get
// the application's identifier appended, and HOME also gets .config before it. A relative XDG path
// is skipped and the search moves on to HOME.
const FolderCase kFolderCases[] = {
    {"ConfigDirWins", "/c/dir/", "/x", "/h", "/c/dir"},
    {"XdgConfigHome", nullptr, "/x/", "/h", "/x/org.example.test"},
    {"RelativeXdgIsIgnored", nullptr, "x", "/h", "/h/.config/org.example.test"},
    {"EmptyConfigDirIsIgnored", "", nullptr, "/h", "/h/.config/org.example.test"},
};

/// Puts the variable back as it was when the test ends.
class SavedVariable {
public:
    explicit SavedVariable(const char* aName) : name(aName) {
        const char* value = std::getenv(name);
        // The text is copied because a later setenv may invalidate the pointer from getenv.
        // Building a string from null would be undefined, hence the check.
        if (value) saved = value;
        // Kept apart from the text, so that a variable set to an empty string is not unset at the
        // end.
        wasSet = value != nullptr;
    }
    ~SavedVariable() { wasSet ? setenv(name, saved.c_str(), 1) : unsetenv(name); }

private:
    // Only the pointer is kept, so the name must outlive this object; the test passes string
    // literals.
    const char* name;
    std::string saved;
    bool wasSet;
};

TEST(VisualPreferenceStoreFolderTest, FolderFollowsTheEnvironment) {
    // All three are saved before the first change. The destructors put them back on each way out
    // of the test.
    SavedVariable configDir("QUORVANE_CONFIG_DIR"), xdgConfigHome("XDG_CONFIG_HOME"), home("HOME");
    const auto restore = [](const char* name, const char* value) {
        value ? setenv(name, value, 1) : unsetenv(name);
    };
    for (const auto& folderCase : kFolderCases) {
        SCOPED_TRACE(folderCase.name);
        // All three variables are set or unset for each case, so nothing remains from the case
        // before.
        restore("QUORVANE_CONFIG_DIR", folderCase.configDir);
        restore("XDG_CONFIG_HOME", folderCase.xdgConfigHome);
        restore("HOME", folderCase.home);
        EXPECT_EQ(VisualPreferenceStore::findFolderPath("org.example.test"), folderCase.expected);
    }
    // With this variable set, the identifier would play no part in the path. It is unset so that
    // the identifier is examined: one that climbs out of the folder gives an empty path.
    unsetenv("QUORVANE_CONFIG_DIR");
    EXPECT_EQ(VisualPreferenceStore::findFolderPath("../escape"), "");
}

}  // namespace
