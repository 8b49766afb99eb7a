#pragma once
// Our stand-in for the Windows open-file dialog: the ANSI record, its flags, the call and its
// extended error. Text is in the system code page (UTF-8 here).
#include <cstdint>

using OFNHookProc
    = std::uintptr_t (*)(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Field order and widths of the platform record; the window handle is the owner's top-level
// QWidget*. Fields the program leaves zero are kept so the record has its usual shape.
struct OPENFILENAMEA {
    std::uint32_t lStructSize;
    void* hwndOwner;
    void* hInstance;
    const char* lpstrFilter; // pairs of description and "p1;p2" patterns, each NUL-ended, then a NUL
    char* lpstrCustomFilter;
    std::uint32_t nMaxCustFilter;
    std::uint32_t nFilterIndex; // from 1
    char* lpstrFile; // receives the full path and a NUL
    std::uint32_t nMaxFile;
    char* lpstrFileTitle; // receives the file name and a NUL, when given
    std::uint32_t nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    std::uint32_t Flags;
    std::uint16_t nFileOffset; // of the name in lpstrFile
    std::uint16_t nFileExtension; // of the extension; the NUL when there is none, 0 for a trailing '.'
    const char* lpstrDefExt;
    std::intptr_t lCustData;
    OFNHookProc lpfnHook;
    const char* lpTemplateName;
};

constexpr std::uint32_t OFN_HIDEREADONLY = 0x4;
constexpr std::uint32_t OFN_NOCHANGEDIR = 0x8;
constexpr std::uint32_t OFN_ALLOWMULTISELECT = 0x200; // not supported: one file is chosen
constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x800;
constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;
constexpr std::uint32_t OFN_EXPLORER = 0x80000;

constexpr std::uint32_t CDERR_STRUCTSIZE = 0x0001;
constexpr std::uint32_t CDERR_INITIALIZATION = 0x0002;
constexpr std::uint32_t FNERR_BUFFERTOOSMALL = 0x3003;

// Shows a modal, non-native file dialog over the owner. Nonzero when the user confirmed a file;
// 0 for cancel and for failure, told apart by CommDlgExtendedError(). Unless OFN_NOCHANGEDIR is
// set, a confirmed choice makes the file's folder the current directory.
int GetOpenFileNameA(OPENFILENAMEA* record);

// 0 after a cancel; the reason of the last call's failure otherwise.
std::uint32_t CommDlgExtendedError();
