#include "app/play_stop.h"

#include "app/state.h"
#include "playback/player.h"
#include "toolkit/msgbox.h"

#include <array>
#include <string>
#include <utility>

namespace {

constexpr const char* ErrorTitle = "えら～ですぅ(;_;)";
constexpr const char* NoFileFirst = "ファイルが選択されていないですぅ(;_;)";
constexpr const char* NoFileSecond = "ファイルを選択して欲しいですぅ～";
constexpr const char* UnplayableFirst = "再生できないファイルが";
constexpr const char* UnplayableSecond = "選択されているですぅ(;_;)";

// Tested in this order; ".midi" and ".wave" end in "idi" and "ave".
constexpr std::array<std::pair<const char*, int>, 5> KindByEnding { {
    { "mid", 0 },
    { "idi", 0 },
    { "rmi", 0 },
    { "wav", 1 },
    { "ave", 1 },
} };

void ShowError(const std::string& first, const std::string& second)
{
    // A lone carriage return separates the two lines, as the message has always been built.
    toolkit::MsgBox(first + "\r" + second, toolkit::vbOKOnly | toolkit::vbInformation, ErrorTitle);
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The last three characters (code points, not bytes), blank-padded when shorter, lower-cased.
std::string LastThreeLowered(const std::string& text)
{
    std::size_t start = text.size();
    for (int characters = 0; characters < 3 && start > 0; ++characters) {
        do
            --start;
        while (start > 0 && IsContinuationByte(text[start]));
    }
    std::string tail = text.substr(start);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    std::size_t characters = 0;
    for (char c : tail)
        characters += IsContinuationByte(c) ? 0 : 1;
    tail.append(3 - characters, ' ');
    return tail;
}

} // namespace

int CheckFileKind()
{
    if (CurrentFile.empty()) {
        ShowError(NoFileFirst, NoFileSecond);
        return -1;
    }
    const std::string ending = LastThreeLowered(CurrentFile);
    for (const auto& [candidate, kind] : KindByEnding)
        if (ending == candidate)
            return kind;
    ShowError(UnplayableFirst, UnplayableSecond);
    return -1;
}

int PlayOrStop(int& action)
{
    const int kind = CheckFileKind();
    if (kind == -1)
        return -1;
    if (action == 0)
        MciPlay("\"" + CurrentFile + "\"", kind);
    else if (action == 1)
        MciStopClose(static_cast<std::uint8_t>(kind));
    return 1;
}
