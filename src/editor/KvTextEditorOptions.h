// The option values every text editor shares: behaviour and font per file category, the default and
// backup extensions, gutter and margin settings and the colours of the debug lines. Class-wide; the
// editor control (TxTextFileSynEdit) derives from this class, so the values read as its own. They come
// from the built-in defaults, the user's registry key and the project file's text-editor section.
#pragma once

#include "platform/vcl/Colors.h"

#include <cstdint>
#include <functional>
#include <string>

class KvOFStream;
class SectionFileTokenizer;

class KvTextEditorOptions {
public:
    // The categories of GetFileCategory.
    enum { CategoryST = 0, CategoryIL = 1, CategoryGRAPH = 2, CategoryASM = 3, CategoryOTHER = 4 };

    // The user's key under HKEY_CURRENT_USER.
    static constexpr const char* RegistryKey = "\\Software\\Vask\\Korvel\\1.0\\TextEditor";

    static inline bool GlobalModif = false;
    static inline bool GlobalMakeBackup = true;
    static inline bool GlobalAutoIndent = true;
    static inline bool GlobalUseTab = true;
    static inline bool GlobalLibRemoveExtensions = true;
    static inline bool GlobalSmartTabsST = true;
    static inline bool GlobalEnhancedHomeST = false;
    static inline std::int32_t GlobalTabSizeST = 2;
    static inline std::int32_t GlobalFontSizeST = 10;
    static inline std::string GlobalFontNameST = "Courier New";
    static inline bool GlobalSmartTabsIL = false;
    static inline bool GlobalEnhancedHomeIL = false;
    static inline std::int32_t GlobalTabSizeIL = 8;
    static inline std::int32_t GlobalFontSizeIL = 9;
    static inline std::string GlobalFontNameIL = "Fixedsys";
    static inline bool GlobalSmartTabsGRAPH = false;
    static inline bool GlobalEnhancedHomeGRAPH = false;
    static inline std::int32_t GlobalTabSizeGRAPH = 9;
    static inline std::int32_t GlobalFontSizeGRAPH = 10;
    static inline std::string GlobalFontNameGRAPH = "Courier New";
    static inline bool GlobalSmartTabsASM = false;
    static inline bool GlobalEnhancedHomeASM = false;
    static inline std::int32_t GlobalTabSizeASM = 8;
    static inline std::int32_t GlobalFontSizeASM = 9;
    static inline std::string GlobalFontNameASM = "Fixedsys";
    static inline bool GlobalSmartTabsOTHER = false;
    static inline bool GlobalEnhancedHomeOTHER = false;
    static inline std::int32_t GlobalTabSizeOTHER = 4;
    static inline std::int32_t GlobalFontSizeOTHER = 11;
    static inline std::string GlobalFontNameOTHER = "Lucida Console";
    static inline std::string DefaultExt = ".txt";
    static inline std::string BackupExt = ".bak";
    static inline bool GlobalShowBookmarks = true;
    static inline bool GlobalSyntaxHighlight = true;
    static inline bool GlobalShowGutter = true;
    static inline bool GlobalShowRightMargin = false;
    static inline std::int32_t GlobalGutterWidth = 30;
    static inline std::int32_t GlobalRightMarginLine = 80;
    static inline bool GlobalMarkCursorLine = false;
    static inline bool GlobalShowHiLine = true;
    static inline bool GlobalShowBreakLine = true;
    static inline std::int32_t InfoLineAppearance = 1;
    static inline TColor GlobalTextColor = clWindowText;
    static inline TColor GlobalTextBackg = clWindow;
    static inline TColor GlobalSelColor = clHighlightText;
    static inline TColor GlobalSelBackg = clHighlight;
    static inline TColor GlobalCursorHighlightColor = clWhite;
    static inline TColor GlobalCursorHighlightBackg = clBlue;
    static inline TColor GlobalBreaklineColor = clWhite;
    static inline TColor GlobalBreaklineBackg = clRed;
    static inline TColor GlobalBreakNocodelineColor = clWhite;
    static inline TColor GlobalBreakNocodelineBackg = clGray;
    static inline TColor GlobalTraplineColor = clYellow;
    static inline TColor GlobalTraplineBackg = clRed;
    static inline TColor GlobalDisabledTraplineColor = clRed;
    static inline TColor GlobalDisabledTraplineBackg = clLime;
    static inline TColor GlobalErrorlineColor = clWhite;
    static inline TColor GlobalErrorlineBackg = clMaroon;

    // The category of a file-type id: 0 ST, 1 IL, 2 GRAPH, 3 ASM, 4 OTHER (also for -1).
    static int GetFileCategory(int fileTypeId);
    // The behaviour and font values of one category (an unknown one gives OTHER's).
    struct CategoryValues {
        bool SmartTabs, EnhancedHome;
        std::int32_t TabSize, FontSize;
        const std::string& FontName;
    };
    static CategoryValues OfCategory(int category);

    // The user's defaults from the registry: values present replace the members; a value of the wrong
    // type ends the pass, keeping what was read before it.
    static void LoadGlobalOptions();
    // Writes every value; a system colour goes out as the colour it stands for now (resolve gives it).
    static void SaveGlobalOptions(const std::function<TColor(TColor)>& resolve);
    // The keys of the current section of a project file, in member order.
    static void Write(KvOFStream& out);
    // From the current section; a missing key leaves its member, except "GLibRemoveExtensions" (true).
    static void Read(SectionFileTokenizer& in);

    // Every member back to its built-in default (a fresh start, for tests).
    static void ResetToDefaults();
};
