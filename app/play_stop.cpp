/*
 * Checks the ending of the current file's name before a play or stop reaches the device, and shows
 * a message box when no file is chosen or the ending is unknown. PlayOrStop asks CheckFileKind
 * first and passes the kind it finds on to the player. The file itself is not opened here; the
 * name alone decides.
 */
#include "app/play_stop.h"

#include "app/outside_requests.h"
#include "app/state.h"
#include "playback/player.h"
#include "toolkit/msgbox.h"

#include <array>
#include <string>
#include <utility>

namespace {

constexpr const char* errorTitle = "えら～ですぅ(;_;)";
constexpr const char* noFileFirst = "ファイルが選択されていないですぅ(;_;)";
constexpr const char* noFileSecond = "ファイルを選択して欲しいですぅ～";
constexpr const char* unplayableFirst = "再生できないファイルが";
constexpr const char* unplayableSecond = "選択されているですぅ(;_;)";

// Tested in this order; ".midi" and ".wave" end in "idi" and "ave".
constexpr std::array<std::pair<const char*, FileKind>, 5> kindByEnding { {
    { "mid", file_kind::midi },
    { "idi", file_kind::midi },
    { "rmi", file_kind::midi },
    { "wav", file_kind::wave },
    { "ave", file_kind::wave },
} };

void showError(const std::string& first, const std::string& second)
{
    // A lone carriage return separates the two lines; the message box breaks the line there.
    ModalScope box(ModalScope::Kind::MessageBox);
    toolkit::MsgBox(first + "\r" + second, toolkit::vbOKOnly | toolkit::vbInformation, errorTitle);
}

// UTF-8 continuation bytes have the form 10xxxxxx, so a lead byte such as 0xE3 gives 0xC0 here and
// is not one.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The last three characters (code points, not bytes), blank-padded when shorter, lower-cased.
std::string lastThreeLowered(const std::string& text)
{
    std::size_t start = text.size();
    // Each round steps back over one whole character, so a multi-byte one is never cut:
    // "song.midi" leaves "idi".
    for (int characters = 0; characters < 3 && start > 0; ++characters) {
        do
            --start;
        while (start > 0 && isContinuationByte(text[start]));
    }
    std::string tail = text.substr(start);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    std::size_t characters = 0;
    for (char c : tail)
        characters += isContinuationByte(c) ? 0 : 1;
    // The tail holds at most three characters, so the count cannot go below zero; "a" gets two
    // blanks and matches no ending.
    tail.append(3 - characters, ' ');
    return tail;
}

} // namespace

FileKind CheckFileKind()
{
    if (CurrentFile.empty()) {
        showError(noFileFirst, noFileSecond);
        return file_kind::none;
    }
    const std::string ending = lastThreeLowered(CurrentFile);
    for (const auto& [candidate, kind] : kindByEnding)
        if (ending == candidate)
            return kind;
    showError(unplayableFirst, unplayableSecond);
    return file_kind::none;
}

int PlayOrStop(int& action)
{
    const FileKind kind = CheckFileKind();
    // Stop passes the same check, so without a playable name it shows the box and never reaches
    // the device.
    if (kind == file_kind::none)
        return -1;
    if (action == play_action::play)
        MciPlay("\"" + CurrentFile + "\"", kind);
    else if (action == play_action::stop)
        MciStopClose(static_cast<std::uint8_t>(kind));
    // An action that is neither play nor stop also ends here, having done nothing.
    return 1;
}
