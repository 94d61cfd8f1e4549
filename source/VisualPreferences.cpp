/*
 * Keeps the settings in one lazily created list of entries, guarded by a single mutex, with a file
 * store behind it and an overlay of values for the current run. The public overloads turn their
 * typed key into a type and a number and hand over to Internals, which does the work on variant
 * values. A read tries the cached entry, then the run's value, then the store, then the default,
 * and caches what the run or the store answered. A write marks its entry as pending, and
 * storeValues later takes a snapshot of the pending entries, writes it with the mutex released,
 * and marks as stored those that did not change meanwhile. Defaults have to be registered again
 * after dispose, because they live in the deleted list.
 */
#include "VisualPreferences.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "VisualConfiguration.h"
#include "VisualCustomization.h"
#include "VisualErrorHandling.h"
#include "VisualPreferenceStore.h"

namespace Orbel {

// Null until the first operation that needs the list, and null again after dispose. Read and write
// it with preferencesMutex held.
VisualPreferences* VisualPreferences::theVisualPreferences = nullptr;

namespace {

using StoredValue = VisualPreferenceFileFormat::StoredValue;

/// Guards the singleton pointer and the entry list. Never held while the preference file is read
/// or written, so the render thread does not wait for the dialog's fsync (the run's small file
/// is read once, as the list is created).
std::mutex& preferencesMutex() {
    // A function-local static is built on first use, so the mutex exists even when another
    // translation unit's static initializer calls in here.
    static std::mutex mutex;
    return mutex;
}

// Indexed by the enumerator's number, so the order must follow PreferenceKeyInt exactly. The
// enumeration starts at 1, hence the null in slot 0. These strings are also the names in the
// preference file and in the run's file: changing one makes the value saved under the old name
// unreachable.
const char* const kIntKeyNames[] = {nullptr,
                                    "kFadeInTimeOnPlayInMS",
                                    "kFadeInTimeOnResumeInMS",
                                    "kFadeOutTimeBeforeEndOfTrackInMS",
                                    "kFadeOutTimeOnPauseInMS",
                                    "kFadeInOutTimeOnShowInMS",
                                    "kTrackInfoFontSize",
                                    "kTrackLyricsFontSize",
                                    "kPreferencePane"};

// Same indexing by number as the int table. A name inserted in the middle without renumbering the
// enumeration would shift each later colour component to its neighbour's name.
const char* const kFloatKeyNames[] = {nullptr,
                                      "kTrackInfoFontColorRedFloat",
                                      "kTrackInfoFontColorGreenFloat",
                                      "kTrackInfoFontColorBlueFloat",
                                      "kTrackInfoFontColorAlphaFloat",
                                      "kTrackInfoTextureColorTopLeftRed",
                                      "kTrackInfoTextureColorTopLeftGreen",
                                      "kTrackInfoTextureColorTopLeftBlue",
                                      "kTrackInfoTextureColorTopLeftAlpha",
                                      "kTrackInfoTextureColorBottomLeftRed",
                                      "kTrackInfoTextureColorBottomLeftGreen",
                                      "kTrackInfoTextureColorBottomLeftBlue",
                                      "kTrackInfoTextureColorBottomLeftAlpha",
                                      "kTrackInfoTextureColorBottomRightRed",
                                      "kTrackInfoTextureColorBottomRightGreen",
                                      "kTrackInfoTextureColorBottomRightBlue",
                                      "kTrackInfoTextureColorBottomRightAlpha",
                                      "kTrackInfoTextureColorTopRightRed",
                                      "kTrackInfoTextureColorTopRightGreen",
                                      "kTrackInfoTextureColorTopRightBlue",
                                      "kTrackInfoTextureColorTopRightAlpha",
                                      "kTrackLyricsFontColorRedFloat",
                                      "kTrackLyricsFontColorGreenFloat",
                                      "kTrackLyricsFontColorBlueFloat",
                                      "kTrackLyricsFontColorAlphaFloat",
                                      "kCanvasBackgroundColorRed",
                                      "kCanvasBackgroundColorGreen",
                                      "kCanvasBackgroundColorBlue",
                                      "kCanvasBackgroundColorAlpha",
                                      "kSurfaceBackgroundColorRed",
                                      "kSurfaceBackgroundColorGreen",
                                      "kSurfaceBackgroundColorBlue",
                                      "kSurfaceBackgroundColorAlpha"};

const char* const kCharKeyNames[] = {nullptr,
                                     "kTrackInfoDisplayItemsDelimiterCharacters",
                                     "kTrackInfoFont",
                                     "kTrackLyricsFont",
                                     "kFallbackSystemFont",
                                     "kTrackLyricsAlignment",
                                     "kCoverArtEffectPref"};

// Unlike the other three tables, slot 0 holds a name, so kUnknownPrefBool passes as a known key
// and can be set and stored.
const char* const kBoolKeyNames[] = {"kUnknownPrefBool",    "kCheckForUpdate",   "kShowReflectionCoverArtPref",
                                     "kHideTrackInfoPref", "kHideCoverArtPref", "kHideLyricsPref",
                                     "kBeatAccentPref",     "kGeneratedCoverArtPref", "kOnlineLyricsPref",
                                     "kOnlineCoverArtPref"};

// The array is taken by reference so that its length is deduced, and the bounds check follows the
// table when names are added. A null result means an unknown key: a negative number, one past the
// end, or the null slot 0.
template <std::size_t count>
const char* nameInTable(const char* const (&names)[count], int32_t key) {
    if (key < 0 || static_cast<std::size_t>(key) >= count) return nullptr;
    return names[key];
}

const char* keyName(VisualPreferences::PreferenceDataType type, int32_t key) {
    switch (type) {
        case VisualPreferences::kPrefTypeInt: return nameInTable(kIntKeyNames, key);
        case VisualPreferences::kPrefTypeFloat: return nameInTable(kFloatKeyNames, key);
        case VisualPreferences::kPrefTypeChar: return nameInTable(kCharKeyNames, key);
        case VisualPreferences::kPrefTypeBool: return nameInTable(kBoolKeyNames, key);
    }
    return nullptr;
}

const char* typeLabel(VisualPreferences::PreferenceDataType type) {
    switch (type) {
        case VisualPreferences::kPrefTypeInt: return "Int";
        case VisualPreferences::kPrefTypeFloat: return "Float";
        case VisualPreferences::kPrefTypeChar: return "Char";
        case VisualPreferences::kPrefTypeBool: return "Bool";
    }
    return "Unknown";
}

// Spelled out case by case, so the numbering of PreferenceDataType and that of the file format's
// types may differ.
VisualPreferenceFileFormat::ValueType storedTypeOf(VisualPreferences::PreferenceDataType type) {
    switch (type) {
        case VisualPreferences::kPrefTypeInt: return VisualPreferenceFileFormat::kStoredInt;
        case VisualPreferences::kPrefTypeFloat: return VisualPreferenceFileFormat::kStoredFloat;
        case VisualPreferences::kPrefTypeChar: return VisualPreferenceFileFormat::kStoredString;
        case VisualPreferences::kPrefTypeBool: return VisualPreferenceFileFormat::kStoredBool;
    }
    return VisualPreferenceFileFormat::kStoredInt;
}

// Each case returns the exact C++ type of its alternative, since callers later unpack the variant
// with std::get, which throws when another alternative is held.
StoredValue zeroValue(VisualPreferences::PreferenceDataType type) {
    switch (type) {
        case VisualPreferences::kPrefTypeInt: return int32_t{0};
        case VisualPreferences::kPrefTypeFloat: return 0.0f;
        case VisualPreferences::kPrefTypeChar: return std::string();
        case VisualPreferences::kPrefTypeBool: return false;
    }
    return int32_t{0};
}

/// A text too long for an entry, a missing text or a float that is not a number cannot be a value.
bool isAcceptableValue(const StoredValue& value) {
    if (const auto* real = std::get_if<float>(&value)) {
        if (!std::isfinite(*real)) {
            writeLog("Err: pref float value is not a finite number");
            return false;
        }
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        if (text->size() > VisualPreferences::kPrefCharValueMaxLength) {
            writeLog("pref char value too long");
            return false;
        }
    }
    return true;
}

/// Copies into a buffer of kPrefCharValueBufferSize bytes (none when buffer is null).
void copyText(const std::string& text, char* buffer) {
    // Null is accepted so that a caller may ask only for found or isDefault.
    if (!buffer) return;
    // Cuts at 255 bytes to leave room for the NUL. Texts that passed isAcceptableValue are at most
    // that long and arrive whole.
    const std::size_t length = std::min(text.size(), VisualPreferences::kPrefCharValueMaxLength);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void copyToCaller(const StoredValue& value, char* buffer) { copyText(std::get<std::string>(value), buffer); }

/// The four components of one colour, whose keys follow each other from the red one.
void setColorDefaults(VisualPreferences::PreferenceKeyFloat redKey, float red, float green, float blue, float alpha) {
    const float components[] = {red, green, blue, alpha};
    for (int32_t offset = 0; offset < 4; ++offset)
        VisualPreferences::setDefault(static_cast<VisualPreferences::PreferenceKeyFloat>(redKey + offset),
                                      components[offset]);
}

}  // namespace

/// The operations shared by the four key types, on (type, key value) pairs and typed values.
struct VisualPreferences::Internals {
    // The caller must hold preferencesMutex, as for the other functions whose names end in Locked.
    // The constructor therefore runs under the lock, and since std::mutex is not recursive,
    // nothing it calls may use a public operation of this class: that would lock again and hang.
    static VisualPreferences& instanceLocked() {
        if (!theVisualPreferences) theVisualPreferences = new VisualPreferences();
        return *theVisualPreferences;
    }

    // Picks the one key field that matches the entry's type; the other three stay 0. The fallback
    // -1 lies outside all the name tables.
    static int32_t keyOf(const Preference& entry) {
        switch (entry.type) {
            case kPrefTypeInt: return entry.keyInt;
            case kPrefTypeFloat: return entry.keyFloat;
            case kPrefTypeChar: return entry.keyChar;
            case kPrefTypeBool: return entry.keyBool;
        }
        return -1;
    }

    // A linear search comparing type and number together, because the number alone is ambiguous
    // across types. The pointer is valid while the lock is held; after that dispose may delete the
    // entry.
    static Preference* findLocked(VisualPreferences& instance, PreferenceDataType type, int32_t key) {
        for (auto& entry : instance.preferences)
            if (entry->type == type && keyOf(*entry) == key) return entry.get();
        return nullptr;
    }

    static Preference& findOrAppendLocked(VisualPreferences& instance, PreferenceDataType type, int32_t key) {
        if (Preference* entry = findLocked(instance, type, key)) return *entry;
        // A new entry starts in kPrefStateDefaultOnly with hasDefault false, which is what lets
        // rememberStoredValue fill it and getDefault report that there is no default. The entry is
        // allocated on its own, so growing the vector does not move existing entries.
        auto entry = std::make_unique<Preference>();
        entry->type = type;
        switch (type) {
            case kPrefTypeInt: entry->keyInt = static_cast<PreferenceKeyInt>(key); break;
            case kPrefTypeFloat: entry->keyFloat = static_cast<PreferenceKeyFloat>(key); break;
            case kPrefTypeChar: entry->keyChar = static_cast<PreferenceKeyChar>(key); break;
            case kPrefTypeBool: entry->keyBool = static_cast<PreferenceKeyBool>(key); break;
        }
        instance.preferences.push_back(std::move(entry));
        return *instance.preferences.back();
    }

    // Returns a copy, with the character array turned into a std::string, so the result can be
    // used after the lock is released.
    static StoredValue currentValue(const Preference& entry) {
        switch (entry.type) {
            case kPrefTypeInt: return entry.valueInt;
            case kPrefTypeFloat: return entry.valueFloat;
            case kPrefTypeChar: return std::string(entry.valueChar);
            case kPrefTypeBool: return entry.valueBool;
        }
        return int32_t{0};
    }

    static StoredValue defaultValue(const Preference& entry) {
        switch (entry.type) {
            case kPrefTypeInt: return entry.defaultValueInt;
            case kPrefTypeFloat: return entry.defaultValueFloat;
            case kPrefTypeChar: return std::string(entry.defaultValueChar);
            case kPrefTypeBool: return entry.defaultValueBool;
        }
        return int32_t{0};
    }

    // The value must hold the alternative of the entry's type; otherwise std::get throws
    // std::bad_variant_access. The public overloads guarantee this by pairing each key type with
    // its value type.
    static void assignCurrent(Preference& entry, const StoredValue& value) {
        switch (entry.type) {
            case kPrefTypeInt: entry.valueInt = std::get<int32_t>(value); break;
            case kPrefTypeFloat: entry.valueFloat = std::get<float>(value); break;
            case kPrefTypeChar: copyText(std::get<std::string>(value), entry.valueChar); break;
            case kPrefTypeBool: entry.valueBool = std::get<bool>(value); break;
        }
    }

    static void assignDefault(Preference& entry, const StoredValue& value) {
        switch (entry.type) {
            case kPrefTypeInt: entry.defaultValueInt = std::get<int32_t>(value); break;
            case kPrefTypeFloat: entry.defaultValueFloat = std::get<float>(value); break;
            case kPrefTypeChar: copyText(std::get<std::string>(value), entry.defaultValueChar); break;
            case kPrefTypeBool: entry.defaultValueBool = std::get<bool>(value); break;
        }
    }

    /// Logs and answers false for a key value outside its enumeration.
    static bool isKnownKey(PreferenceDataType type, int32_t key) {
        if (keyName(type, key)) return true;
        QUORVANE_LOG_AT("Err: unknown preference key %d (%s) refused", key, typeLabel(type));
        return false;
    }

    // Checks key and value before taking the lock, so a refused call neither creates an entry nor
    // changes one.
    static void setDefault(PreferenceDataType type, int32_t key, const StoredValue& value) {
        if (!isKnownKey(type, key) || !isAcceptableValue(value)) return;
        std::lock_guard<std::mutex> lock(preferencesMutex());
        Preference& entry = findOrAppendLocked(instanceLocked(), type, key);
        assignDefault(entry, value);
        entry.hasDefault = true;
        // Clearing the value and the state drops a value that was set but not stored, and also the
        // cached answer. The next getValue then asks the run's values and the store again before
        // it falls back to this default.
        assignCurrent(entry, zeroValue(type));
        entry.state = kPrefStateDefaultOnly;
    }

    // A refused value leaves both the previous value and its state as they were.
    static void setValue(PreferenceDataType type, int32_t key, const StoredValue& value) {
        if (!isKnownKey(type, key) || !isAcceptableValue(value)) return;
        std::lock_guard<std::mutex> lock(preferencesMutex());
        Preference& entry = findOrAppendLocked(instanceLocked(), type, key);
        assignCurrent(entry, value);
        // This applies to an entry that was already stored as well. Until storeValues succeeds,
        // getValue skips the cached entry and goes to the run's values or the store on each call.
        entry.state = kPrefStateSetNotStored;
    }

    // The lock covers just the lookup and the copy; the log line for a missing default is written
    // after it is released. An unknown key ends here too and gets the zero value of its type.
    static StoredValue getDefault(PreferenceDataType type, int32_t key, bool* found) {
        {
            std::lock_guard<std::mutex> lock(preferencesMutex());
            const Preference* entry = findLocked(instanceLocked(), type, key);
            if (entry && entry->hasDefault) {
                if (found) *found = true;
                return defaultValue(*entry);
            }
        }
        if (found) *found = false;
        char name[kPrefKeyNameBufferSize];
        convertKeyToString(type, key, name);
        writeLogFormat("Default Preference %s not found: %s", typeLabel(type), name);
        return zeroValue(type);
    }

    // Answers from the first source that has the key. When neither the run nor the store has it,
    // nothing is cached, so a setting that is still at its default asks the store on each read.
    static StoredValue getValue(PreferenceDataType type, int32_t key, bool* isDefault) {
        std::shared_ptr<VisualPreferenceStore> store;
        StoredValue stored;
        bool fromRun = false;
        {
            std::lock_guard<std::mutex> lock(preferencesMutex());
            VisualPreferences& instance = instanceLocked();
            if (const Preference* entry = findLocked(instance, type, key)) {
                // Only a stored entry answers from memory. A pending value is passed over on
                // purpose, so readers keep seeing the old setting until the new one has been
                // written.
                if (entry->state == kPrefStateStored) {
                    if (isDefault) *isDefault = false;
                    return currentValue(*entry);
                }
            }
            fromRun = takeRunValueLocked(instance, type, key, stored);
            // Copying the shared pointer under the lock keeps the store alive for the read below,
            // even if another thread calls dispose in between.
            store = instance.store;
        }
        // The short circuit gives the run's value precedence and spares the file read when there
        // is one.
        if (fromRun || readStore(*store, type, key, stored)) {
            rememberStoredValue(type, key, stored);
            if (isDefault) *isDefault = false;
            return stored;
        }
        bool found = false;
        StoredValue value = getDefault(type, key, &found);
        // False here also covers a key without a default: the zero value is returned, and
        // isDefault does not claim that a default answered.
        if (isDefault) *isDefault = found;
        return value;
    }

    // Called without the lock. The value may have been overwritten even when the answer is false,
    // so use it only on true.
    static bool readStore(VisualPreferenceStore& store, PreferenceDataType type, int32_t key, StoredValue& value) {
        const char* name = keyName(type, key);
        if (!name) return false;
        if (store.copyValue(name, storedTypeOf(type), value) != VisualPreferenceStore::kValueFound) return false;
        const auto* text = std::get_if<std::string>(&value);
        // A text of more than 255 bytes in the file counts as not found, so the default answers
        // instead of a truncated text.
        return !text || text->size() <= kPrefCharValueMaxLength;
    }

    /// The run's value of the key, when it has one of the key's type.
    static bool takeRunValueLocked(VisualPreferences& instance, PreferenceDataType type, int32_t key,
                                   StoredValue& value) {
        const char* name = keyName(type, key);
        // A key without a name maps to end(), the same path as a name the run did not set.
        const auto found = name ? instance.runValues.find(name) : instance.runValues.end();
        if (found == instance.runValues.end()) return false;
        if (VisualPreferenceFileFormat::typeOf(found->second) != storedTypeOf(type)) {
            writeLogFormat("Warn: the run's setting %s has type %s, not %s; ignored", name,
                           VisualPreferenceFileFormat::typeName(VisualPreferenceFileFormat::typeOf(found->second)),
                           VisualPreferenceFileFormat::typeName(storedTypeOf(type)));
            // Erasing the entry makes the warning appear once rather than on each read. It has to
            // come after the log call, which still reads the type through the iterator.
            instance.runValues.erase(found);
            return false;
        }
        // Copied, not moved: setDefault can put the entry back to default only, and the next
        // getValue must then find the run's value here again.
        value = found->second;
        return true;
    }

    /// Reads the run's settings named by kRunPreferencesVariable into the new list.
    static void readRunValues(VisualPreferences& instance) {
        const char* path = std::getenv(kRunPreferencesVariable);
        if (!path || !*path) return;
        const std::string filePath(path);
        struct stat status;
        // Tested first so that an unreadable path gets its own log line with the system's reason.
        // The run then simply has no values of its own.
        if (::stat(path, &status) != 0) {
            writeLogFormat("Err: the run's settings file %s cannot be read: %s", path, std::strerror(errno));
            return;
        }
        // Splits the path for the store, which takes folder and file name separately: "/a/run.txt"
        // gives "/a" and "run.txt", while a bare "run.txt" gives "." and "run.txt".
        const std::size_t slash = filePath.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : filePath.substr(0, slash);
        VisualPreferenceStore runFile(folder, filePath.substr(slash == std::string::npos ? 0 : slash + 1));
        // Silent when all is well: the host chose these values (a demo, a headless run) and says
        // so itself where it wants to; only a setting that cannot be taken is worth a line.
        for (VisualPreferenceFileFormat::Setting& setting : runFile.copySettings()) {
            if (!isPreferenceName(setting.key)) {
                writeLogFormat("Warn: the run's setting %s names no preference; ignored", setting.key.c_str());
                continue;
            }
            if (!isAcceptableValue(setting.value)) continue;
            // Only the name has been checked so far, not whether the value's type fits the key;
            // takeRunValueLocked does that on first use. If a name occurs twice, the later value
            // replaces the earlier one.
            instance.runValues[setting.key] = std::move(setting.value);
        }
    }

    static bool isPreferenceName(const std::string& name) {
        const auto inTable = [&name](const auto& names) {
            // The null test must come first, because three of the tables start with a null pointer
            // and comparing a std::string with null is undefined.
            return std::any_of(std::begin(names), std::end(names),
                               [&name](const char* known) { return known && name == known; });
        };
        return inTable(kIntKeyNames) || inTable(kFloatKeyNames) || inTable(kCharKeyNames) || inTable(kBoolKeyNames);
    }

    /// Caches what the store answered, unless a value set meanwhile waits to be stored: that one
    /// must survive until storeValues writes it.
    static void rememberStoredValue(PreferenceDataType type, int32_t key, const StoredValue& value) {
        std::lock_guard<std::mutex> lock(preferencesMutex());
        // The list may have been disposed while the file was read. Returning here avoids creating
        // a new one just to cache a value.
        if (!theVisualPreferences) return;
        Preference& entry = findOrAppendLocked(*theVisualPreferences, type, key);
        if (entry.state != kPrefStateDefaultOnly) return;
        assignCurrent(entry, value);
        // A run's value gets this state too, although the file does not hold it. Since storeValues
        // collects only kPrefStateSetNotStored entries, that value is answered from memory and not
        // written to the file.
        entry.state = kPrefStateStored;
    }

    // A snapshot of one value as handed to the store. It identifies the entry by type and key
    // instead of by pointer, because the list may change or be disposed during the write.
    struct PendingValue {
        PreferenceDataType type;
        int32_t key;
        StoredValue value;
    };

    // Works in three steps: collect under the lock, write without it, then mark under the lock
    // again. Setters and getters on other threads can proceed during the write, which is why
    // markStored has to compare values.
    static bool storeValues() {
        std::vector<PendingValue> pending;
        std::vector<VisualPreferenceFileFormat::Setting> settings;
        std::shared_ptr<VisualPreferenceStore> store;
        {
            std::lock_guard<std::mutex> lock(preferencesMutex());
            VisualPreferences& instance = instanceLocked();
            for (const auto& entry : instance.preferences) {
                if (entry->state != kPrefStateSetNotStored) continue;
                pending.push_back({entry->type, keyOf(*entry), currentValue(*entry)});
                // The name cannot be null here: the pending state comes from setValue alone, which
                // refuses unknown keys.
                settings.push_back({keyName(entry->type, keyOf(*entry)), pending.back().value});
            }
            store = instance.store;
        }
        // With nothing pending this is a success, and the file is not touched.
        if (pending.empty()) return true;
        // On failure no state changes, so the same entries are collected again by the next call.
        if (!store->writeValues(settings)) {
            QUORVANE_LOG_AT("Err: %zu preference values could not be stored and stay unstored", pending.size());
            return false;
        }
        markStored(pending);
        return true;
    }

    /// An entry set again while the file was written keeps its newer value for the next store.
    /// What the user stored replaces the run's value of the key for the rest of the run.
    static void markStored(const std::vector<PendingValue>& written) {
        std::lock_guard<std::mutex> lock(preferencesMutex());
        if (!theVisualPreferences) return;
        for (const auto& value : written) {
            // Done only after a successful write. If the run's value stayed, it would answer over
            // the user's choice as soon as the entry was no longer cached as stored.
            theVisualPreferences->runValues.erase(keyName(value.type, value.key));
            Preference* entry = findLocked(*theVisualPreferences, value.type, value.key);
            // Suppose 18 was written and another thread set 20 meanwhile: 20 differs from 18, so
            // the entry stays pending. An entry that setDefault reset during the write is left
            // alone as well, and its next read fetches the new value from the file.
            if (entry && entry->state == kPrefStateSetNotStored && currentValue(*entry) == value.value)
                entry->state = kPrefStateStored;
        }
    }

    static void convertKeyToString(PreferenceDataType type, int32_t key, char* buffer) {
        const char* name = keyName(type, key);
        if (!name) {
            // Written out rather than through QUORVANE_LOG_AT: the line names the public operation.
            writeLogFormat("unhandled PreferenceKey %d in file: %s (line: %d) [%s])", key, __FILE__, __LINE__,
                           "convertPreferenceKeyToString");
            name = "kUnknownPref";
        }
        // The buffer must hold 64 bytes. The longest name in the tables,
        // kTrackInfoDisplayItemsDelimiterCharacters, has 41 characters, so none is cut at present.
        if (buffer) std::snprintf(buffer, kPrefKeyNameBufferSize, "%s", name);
    }
};

// The store must exist before the body runs, since the body asks it for its path.
VisualPreferences::VisualPreferences()
    : store(std::make_shared<VisualPreferenceStore>(
          VisualPreferenceStore::findFolderPath(VisualConfiguration::visualPluginDomainIdentifier()))) {
    // A missing folder is only logged; construction goes on and the run's settings are still read.
    if (store->getFilePath().empty())
        QUORVANE_LOG_AT("Err: no folder for the preference file; settings will not persist");
    Internals::readRunValues(*this);
}

VisualPreferences::~VisualPreferences() = default;

// The pointer becomes invalid with dispose, so do not keep it across that call.
VisualPreferences* VisualPreferences::getInstance() {
    std::lock_guard<std::mutex> lock(preferencesMutex());
    return &Internals::instanceLocked();
}

// Values set but not stored are lost. A later operation creates a fresh list, which reads the
// run's file again but has no defaults until setDefaultValues is called.
void VisualPreferences::dispose() {
    std::lock_guard<std::mutex> lock(preferencesMutex());
    delete theVisualPreferences;
    theVisualPreferences = nullptr;
}

// Call this before any setValue whose result matters: setDefault resets the current value of each
// key it touches, including one still waiting to be stored.
void VisualPreferences::setDefaultValues() {
    setDefault(kFadeInTimeOnPlayInMS, 5000);
    setDefault(kFadeInTimeOnResumeInMS, 2000);
    setDefault(kFadeOutTimeBeforeEndOfTrackInMS, 5000);
    setDefault(kFadeOutTimeOnPauseInMS, 2000);
    setDefault(kFadeInOutTimeOnShowInMS, 1000);
    setDefault(kTrackInfoFontSize, 48);
    setDefault(kTrackLyricsFontSize, 18);
    setDefault(kPreferencePane, 0);

    setColorDefaults(kTrackInfoFontColorRedFloat, 1.0f, 1.0f, 1.0f, 1.0f);
    setColorDefaults(kTrackInfoTextureColorTopLeftRed, 1.0f, 0.0f, 0.0f, 1.0f);
    setColorDefaults(kTrackInfoTextureColorBottomLeftRed, 1.0f, 0.0f, 0.0f, 1.0f);
    setColorDefaults(kTrackInfoTextureColorBottomRightRed, 1.0f, 1.0f, 0.0f, 1.0f);
    setColorDefaults(kTrackInfoTextureColorTopRightRed, 1.0f, 1.0f, 0.0f, 1.0f);
    setColorDefaults(kTrackLyricsFontColorRedFloat, 1.0f, 1.0f, 1.0f, 1.0f);
    // Byte components scaled to the range 0.0 to 1.0: 12, 9 and 172 out of 255 give about 0.047,
    // 0.035 and 0.675. The surface background colour gets no default in this function.
    setColorDefaults(kCanvasBackgroundColorRed, 12.0f / 255.0f, 9.0f / 255.0f, 172.0f / 255.0f, 1.0f);

    setDefault(kTrackInfoDisplayItemsDelimiterCharacters, " : ");
    setDefault(kTrackInfoFont, "Velmont");
    setDefault(kTrackLyricsFont, "Lucida Grande");
    setDefault(kFallbackSystemFont, "Lucida Grande");
    setDefault(kTrackLyricsAlignment, "center");

    setDefault(kCheckForUpdate, true);

    // Has to stay last, because a later default for the same key replaces the earlier one.
    VisualCustomization::setDefaultPreferenceValues();
}

void VisualPreferences::setDefault(PreferenceKeyInt key, int32_t value) {
    Internals::setDefault(kPrefTypeInt, key, value);
}

void VisualPreferences::setDefault(PreferenceKeyFloat key, float value) {
    Internals::setDefault(kPrefTypeFloat, key, value);
}

void VisualPreferences::setDefault(PreferenceKeyChar key, const char* value) {
    // Tested before the std::string is built, since constructing one from a null pointer is
    // undefined.
    if (!value) {
        QUORVANE_LOG_AT("Err: pref char default value is NULL");
        return;
    }
    // Reads at most 256 bytes. A text of 300 bytes becomes a string of 256, one over the limit of
    // 255, so isAcceptableValue refuses it rather than storing a shortened text.
    Internals::setDefault(kPrefTypeChar, key, std::string(value, strnlen(value, kPrefCharValueBufferSize)));
}

void VisualPreferences::setDefault(PreferenceKeyBool key, bool value) {
    Internals::setDefault(kPrefTypeBool, key, value);
}

void VisualPreferences::setValue(PreferenceKeyInt key, int32_t value) { Internals::setValue(kPrefTypeInt, key, value); }

void VisualPreferences::setValue(PreferenceKeyFloat key, float value) {
    Internals::setValue(kPrefTypeFloat, key, value);
}

void VisualPreferences::setValue(PreferenceKeyChar key, const char* value) {
    if (!value) {
        QUORVANE_LOG_AT("Err: pref char value is NULL");
        return;
    }
    // strnlen: a value without a NUL within the buffer size is too long and never read past it.
    Internals::setValue(kPrefTypeChar, key, std::string(value, strnlen(value, kPrefCharValueBufferSize)));
}

void VisualPreferences::setValue(PreferenceKeyBool key, bool value) { Internals::setValue(kPrefTypeBool, key, value); }

// std::get cannot fail here: both the default and the zero value are built from the same type tag
// that is passed in.
int32_t VisualPreferences::getDefault(PreferenceKeyInt key, bool* found) {
    return std::get<int32_t>(Internals::getDefault(kPrefTypeInt, key, found));
}

float VisualPreferences::getDefault(PreferenceKeyFloat key, bool* found) {
    return std::get<float>(Internals::getDefault(kPrefTypeFloat, key, found));
}

void VisualPreferences::getDefault(PreferenceKeyChar key, char* value, bool* found) {
    copyToCaller(Internals::getDefault(kPrefTypeChar, key, found), value);
}

bool VisualPreferences::getDefault(PreferenceKeyBool key, bool* found) {
    return std::get<bool>(Internals::getDefault(kPrefTypeBool, key, found));
}

int32_t VisualPreferences::getValue(PreferenceKeyInt key, bool* isDefault) {
    return std::get<int32_t>(Internals::getValue(kPrefTypeInt, key, isDefault));
}

float VisualPreferences::getValue(PreferenceKeyFloat key, bool* isDefault) {
    return std::get<float>(Internals::getValue(kPrefTypeFloat, key, isDefault));
}

// The text is copied into the caller's buffer after the lock is released, from a string this call
// owns, so a concurrent setValue cannot change it halfway.
void VisualPreferences::getValue(PreferenceKeyChar key, char* value, bool* isDefault) {
    copyToCaller(Internals::getValue(kPrefTypeChar, key, isDefault), value);
}

bool VisualPreferences::getValue(PreferenceKeyBool key, bool* isDefault) {
    return std::get<bool>(Internals::getValue(kPrefTypeBool, key, isDefault));
}

bool VisualPreferences::storeValues() { return Internals::storeValues(); }

void VisualPreferences::convertPreferenceKeyToString(PreferenceKeyInt key, char* buffer) {
    Internals::convertKeyToString(kPrefTypeInt, key, buffer);
}

void VisualPreferences::convertPreferenceKeyToString(PreferenceKeyFloat key, char* buffer) {
    Internals::convertKeyToString(kPrefTypeFloat, key, buffer);
}

void VisualPreferences::convertPreferenceKeyToString(PreferenceKeyChar key, char* buffer) {
    Internals::convertKeyToString(kPrefTypeChar, key, buffer);
}

void VisualPreferences::convertPreferenceKeyToString(PreferenceKeyBool key, char* buffer) {
    Internals::convertKeyToString(kPrefTypeBool, key, buffer);
}

// Creates the list if there is none yet, which also reads the run's file. The path is returned by
// value and stays usable after dispose.
std::string VisualPreferences::getPreferenceFilePath() {
    std::lock_guard<std::mutex> lock(preferencesMutex());
    return Internals::instanceLocked().store->getFilePath();
}

}  // namespace Orbel
