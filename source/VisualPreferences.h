#ifndef VisualPreferences_h
#define VisualPreferences_h

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "VisualPreferenceFileFormat.h"

namespace Orbel {

class VisualPreferenceStore;

/// The user's settings. Every setting has a typed key, a default set in code at every start and
/// a persistent value in the per-user preference file. The options dialog writes values and
/// stores them; everything else reads. All operations are static and may be called from any
/// thread.
///
/// A host may give one run settings of its own (a demo's choices, a setting tried once): a file
/// in the preference file's format named by the environment variable kRunPreferencesVariable.
/// Its values are read when the list is created and answer over the stored ones for the whole
/// run; they are never stored. A key the user sets (and stores) during the run takes the user's
/// value from then on.
class VisualPreferences {
public:
    /// Names the file of the run's settings; unset or empty: none.
    static constexpr const char* kRunPreferencesVariable = "QUORVANE_RUN_PREFERENCES";

    enum PreferenceKeyInt : int32_t {
        kFadeInTimeOnPlayInMS = 1,
        kFadeInTimeOnResumeInMS = 2,
        kFadeOutTimeBeforeEndOfTrackInMS = 3,
        kFadeOutTimeOnPauseInMS = 4,
        kFadeInOutTimeOnShowInMS = 5,
        kTrackInfoFontSize = 6,
        kTrackLyricsFontSize = 7,
        kPreferencePane = 8
    };

    /// Colour components from 0.0 to 1.0.
    enum PreferenceKeyFloat : int32_t {
        kTrackInfoFontColorRedFloat = 1,
        kTrackInfoFontColorGreenFloat = 2,
        kTrackInfoFontColorBlueFloat = 3,
        kTrackInfoFontColorAlphaFloat = 4,
        kTrackInfoTextureColorTopLeftRed = 5,
        kTrackInfoTextureColorTopLeftGreen = 6,
        kTrackInfoTextureColorTopLeftBlue = 7,
        kTrackInfoTextureColorTopLeftAlpha = 8,
        kTrackInfoTextureColorBottomLeftRed = 9,
        kTrackInfoTextureColorBottomLeftGreen = 10,
        kTrackInfoTextureColorBottomLeftBlue = 11,
        kTrackInfoTextureColorBottomLeftAlpha = 12,
        kTrackInfoTextureColorBottomRightRed = 13,
        kTrackInfoTextureColorBottomRightGreen = 14,
        kTrackInfoTextureColorBottomRightBlue = 15,
        kTrackInfoTextureColorBottomRightAlpha = 16,
        kTrackInfoTextureColorTopRightRed = 17,
        kTrackInfoTextureColorTopRightGreen = 18,
        kTrackInfoTextureColorTopRightBlue = 19,
        kTrackInfoTextureColorTopRightAlpha = 20,
        kTrackLyricsFontColorRedFloat = 21,
        kTrackLyricsFontColorGreenFloat = 22,
        kTrackLyricsFontColorBlueFloat = 23,
        kTrackLyricsFontColorAlphaFloat = 24,
        kCanvasBackgroundColorRed = 25,
        kCanvasBackgroundColorGreen = 26,
        kCanvasBackgroundColorBlue = 27,
        kCanvasBackgroundColorAlpha = 28,
        kSurfaceBackgroundColorRed = 29,
        kSurfaceBackgroundColorGreen = 30,
        kSurfaceBackgroundColorBlue = 31,
        kSurfaceBackgroundColorAlpha = 32
    };

    /// Texts of at most kPrefCharValueMaxLength bytes (UTF-8 on this platform).
    enum PreferenceKeyChar : int32_t {
        kTrackInfoDisplayItemsDelimiterCharacters = 1,
        kTrackInfoFont = 2,
        kTrackLyricsFont = 3,
        kFallbackSystemFont = 4,
        kTrackLyricsAlignment = 5,
        kCoverArtEffectPref = 6
    };

    enum PreferenceKeyBool : int32_t {
        kUnknownPrefBool = 0,
        kCheckForUpdate = 1,
        kShowReflectionCoverArtPref = 2,
        kHideTrackInfoPref = 3,
        kHideCoverArtPref = 4,
        kHideLyricsPref = 5,
        kBeatAccentPref = 6,
        kGeneratedCoverArtPref = 7,
        kOnlineLyricsPref = 8,
        kOnlineCoverArtPref = 9
    };

    /// The type of an entry.
    enum PreferenceDataType : int32_t {
        kPrefTypeInt = 0,
        kPrefTypeChar = 1,
        kPrefTypeFloat = 2,
        kPrefTypeBool = 3
    };

    /// Where an entry's current value stands with respect to the persistent store.
    enum PreferenceState : int32_t {
        kPrefStateDefaultOnly = 0,   ///< only the default is known
        kPrefStateSetNotStored = 1,  ///< a value was set and is not yet in the persistent store
        kPrefStateStored = 2         ///< the value equals what the persistent store holds
    };

    /// Size of every buffer a character value is copied into (the text and its NUL).
    static constexpr std::size_t kPrefCharValueBufferSize = 256;
    /// Longest character value, in bytes.
    static constexpr std::size_t kPrefCharValueMaxLength = kPrefCharValueBufferSize - 1;
    /// Size that the buffer given to convertPreferenceKeyToString must have at least.
    static constexpr std::size_t kPrefKeyNameBufferSize = 64;

    /// One entry per key and type. Only the key and the values of the entry's type are meaningful.
    struct Preference {
        PreferenceKeyInt keyInt = static_cast<PreferenceKeyInt>(0);
        PreferenceKeyFloat keyFloat = static_cast<PreferenceKeyFloat>(0);
        PreferenceKeyChar keyChar = static_cast<PreferenceKeyChar>(0);
        PreferenceKeyBool keyBool = kUnknownPrefBool;
        int32_t valueInt = 0;
        float valueFloat = 0.0f;
        char valueChar[kPrefCharValueBufferSize] = {};
        bool valueBool = false;
        int32_t defaultValueInt = 0;
        float defaultValueFloat = 0.0f;
        char defaultValueChar[kPrefCharValueBufferSize] = {};
        bool defaultValueBool = false;
        PreferenceDataType type = kPrefTypeInt;
        PreferenceState state = kPrefStateDefaultOnly;
        /// False for an entry that only setValue or a read from the store created.
        bool hasDefault = false;
    };

    /// Creates the list (and opens the persistent store) on first use.
    static VisualPreferences* getInstance();
    /// Deletes every entry and the singleton. Stored values stay in the persistent store.
    static void dispose();

    /// The framework defaults, then the plug-in's (VisualCustomization), which replace some.
    static void setDefaultValues();

    /// Sets the key's default, clears its current value and puts it back in kPrefStateDefaultOnly.
    static void setDefault(PreferenceKeyInt key, int32_t value);
    static void setDefault(PreferenceKeyFloat key, float value);
    /// A text of kPrefCharValueBufferSize bytes or more is refused ("pref char value too long").
    static void setDefault(PreferenceKeyChar key, const char* value);
    static void setDefault(PreferenceKeyBool key, bool value);

    /// Sets the key's current value (kPrefStateSetNotStored). getValue answers it only after
    /// storeValues() has written it.
    static void setValue(PreferenceKeyInt key, int32_t value);
    static void setValue(PreferenceKeyFloat key, float value);
    /// A text of kPrefCharValueBufferSize bytes or more is refused ("pref char value too long")
    /// and the previous value stays.
    static void setValue(PreferenceKeyChar key, const char* value);
    static void setValue(PreferenceKeyBool key, bool value);

    /// The key's default; without one 0, 0.0, "" or false, found false, and a log line.
    static int32_t getDefault(PreferenceKeyInt key, bool* found = nullptr);
    static float getDefault(PreferenceKeyFloat key, bool* found = nullptr);
    /// Copies the default into value, a buffer of kPrefCharValueBufferSize bytes.
    static void getDefault(PreferenceKeyChar key, char* value, bool* found = nullptr);
    static bool getDefault(PreferenceKeyBool key, bool* found = nullptr);

    /// The run's value, else the stored value, else the default; isDefault (may be null) tells
    /// whether the default answered.
    static int32_t getValue(PreferenceKeyInt key, bool* isDefault = nullptr);
    static float getValue(PreferenceKeyFloat key, bool* isDefault = nullptr);
    /// Copies the answer into value, a buffer of kPrefCharValueBufferSize bytes.
    static void getValue(PreferenceKeyChar key, char* value, bool* isDefault = nullptr);
    static bool getValue(PreferenceKeyBool key, bool* isDefault = nullptr);

    /// Writes every value set since the last store into the persistent store. Answers false
    /// (with a log line) when the store could not be written; the values then stay unstored
    /// and the next call tries again.
    static bool storeValues();

    /// Copies the key's name (also its name in the persistent store) into buffer, which holds
    /// kPrefKeyNameBufferSize bytes; "kUnknownPref" for a value outside the enumeration.
    static void convertPreferenceKeyToString(PreferenceKeyInt key, char* buffer);
    static void convertPreferenceKeyToString(PreferenceKeyFloat key, char* buffer);
    static void convertPreferenceKeyToString(PreferenceKeyChar key, char* buffer);
    static void convertPreferenceKeyToString(PreferenceKeyBool key, char* buffer);

    /// Path of the file that holds the persistent values ("" when no folder could be found).
    static std::string getPreferenceFilePath();

private:
    struct Internals;

    VisualPreferences();
    ~VisualPreferences();
    VisualPreferences(const VisualPreferences&) = delete;
    VisualPreferences& operator=(const VisualPreferences&) = delete;

    static VisualPreferences* theVisualPreferences;

    std::vector<std::unique_ptr<Preference>> preferences;
    /// Shared so that a read or write of the file can run outside the entry lock.
    std::shared_ptr<VisualPreferenceStore> store;
    /// The run's settings by key name; a key leaves when the user stores a value of it.
    std::unordered_map<std::string, VisualPreferenceFileFormat::StoredValue> runValues;
};

}  // namespace Orbel

#endif
